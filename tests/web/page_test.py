"""The page in headless Chromium, opened from disk with the network off
(and once from a static server on loopback), one browser for every case:
the fire as drawn, checked on screenshots against the engine's own frames
and the palette; the test hook's checksums against native firerender;
each setting's effect on what is drawn; the address's values, good and
bad; the controls made from the settings' table, operated from the
keyboard, hiding while the pointer rests; full screen; the pause of a
hidden tab and the still start under reduced motion; the address's bounds
before the engine's memory and its last value after a drag; the page
without WebAssembly or JavaScript, on a phone, in its layouts; Space, as
fast as possible and the frame-rate cap; the share link; the page in a
frame of another (composed over it, taking nothing from it) and in each
live-wallpaper app's zip (its files against the format and the table);
and after every case a console with nothing in it and no request but the
page's own.

usage: page_test.py --page HTML --firerender NATIVE --settings-table NATIVE
"""
import argparse
import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "reference"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "web"))

import chromium  # noqa: E402  (tests/support, on PYTHONPATH)
import settings_table  # noqa: E402
import fire_reference  # noqa: E402
import wallpaper_files  # noqa: E402


ARGS = None
BROWSER = None
TABLE = None

FNV_OFFSET, FNV_PRIME = 14695981039346656037, 1099511628211
FIRE_WIDTH, FIRE_HEIGHT = 200, 100
# The still frame's size in the tests' window: four screen pixels a cell,
# where the browser's nearest-neighbour scale and the saver's rule agree.
SCALE = 4
STILL_SEED = 7
FIRE_COLOURS = {tuple(c) for c in fire_reference.PALETTE}
# A browser without WebAssembly SIMD, whose opcodes all start with 0xfd
# (the page's probe holds one; its plain engine none).
NO_SIMD = """(validate => { WebAssembly.validate = bytes =>
    !new Uint8Array(bytes).includes(0xfd) && validate(bytes); })(WebAssembly.validate);"""
ENGINE_FAILED = "This browser could not start Cindrel's engine (WebAssembly)."
STATE = "document.documentElement.dataset.state"


def box(page, selector, context=None):
    """The element's box: left, top, right, bottom."""
    return page.evaluate(f"(r => [r.left, r.top, r.right, r.bottom])"
                         f"(document.querySelector('{selector}').getBoundingClientRect())", context)


def centre(page, selector):
    left, top, right, bottom = box(page, selector)
    return (left + right) / 2, (top + bottom) / 2


def rows_of(boxes):
    """Boxes (name, top, bottom) in rows: those whose heights overlap."""
    rows = []
    for name, top, bottom in sorted(boxes, key=lambda b: b[1]):
        if rows and top < rows[-1][-1][2]:
            rows[-1].append((name, top, bottom))
        else:
            rows.append([(name, top, bottom)])
    return [[name for name, _, _ in row] for row in rows]


def page_url():
    return "file://" + os.path.abspath(ARGS.page)


def native_checksums(seed, frames):
    return subprocess.run([ARGS.firerender, "--seed", str(seed), "--frames", str(frames),
                           "--checksum"], capture_output=True, text=True, check=True,
                          timeout=120).stdout


class Shot:
    """A screenshot: width, height and RGB bytes, rows top down."""

    def __init__(self, page):
        self.width, self.height, self.rgb = page.screenshot()

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def pixels(self, left=0, top=0, right=None, bottom=None):
        right = self.width if right is None else right
        bottom = self.height if bottom is None else bottom
        return [self.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]

    def cells(self, left=0, top=0):
        """The 200 x 100 cells shown SCALE pixels square from (left, top),
        or None where a cell's pixels are not all one colour."""
        frame = []
        for row in range(FIRE_HEIGHT):
            for column in range(FIRE_WIDTH):
                x, y = left + column * SCALE, top + row * SCALE
                colour = self.pixel(x, y)
                if any(self.pixel(x + i, y + j) != colour for i in range(SCALE)
                       for j in range(SCALE)):
                    return None
                frame.append(colour)
        return frame


def surface_checksum(cells):
    """firerender's hash of the surface the cells show: blue, green, red a
    pixel, the bottom row first."""
    h = FNV_OFFSET
    for row in range(FIRE_HEIGHT - 1, -1, -1):
        for red, green, blue in cells[row * FIRE_WIDTH:(row + 1) * FIRE_WIDTH]:
            for byte in (blue, green, red):
                h = ((h ^ byte) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def burning(colour):
    return colour != (0, 0, 0)


def burning_share(pixels):
    return sum(map(burning, pixels)) / len(pixels)


def setUpModule():
    global BROWSER, TABLE
    TABLE = settings_table.load(ARGS.settings_table)
    BROWSER = chromium.Browser()


def tearDownModule():
    BROWSER.close()


class PageCase(unittest.TestCase):
    """Opens pages and, after the case, checks that each kept its console
    empty and asked for nothing but itself."""

    def setUp(self):
        self.pages = []

    def tearDown(self):
        for page, url, also in self.pages:
            try:
                # An entry may quote the page's address, which a case makes long.
                self.assertEqual([(level, text[:400]) for level, text in page.console], [],
                                 f"the console of {url[:400]}")
                self.assertEqual({u.split("?")[0] for u in page.requests},
                                 {url.split("?")[0], *also}, f"the requests of {url[:400]}")
            finally:
                page.close()

    READY = "['running', 'paused'].includes(document.documentElement.dataset.state)"

    def open(self, query="", width=800, height=400, reduced_motion=False, url=None, before=None,
             scripts=True, touch=False, ready=READY, also=()):
        """A page of the test's, checked after the case; also: the other
        files it may ask for (a frame's page)."""
        url = (url or page_url()) + (f"?{query}" if query else "")
        page = BROWSER.open(url, width, height, reduced_motion, before, scripts, touch)
        self.pages.append((page, url, set(also)))
        if ready:
            page.wait_for(ready)
        return page

    def still(self, query="", width=800, height=400):
        """A page started paused on one frame of STILL_SEED, its controls
        out of the screenshot's way, and its screenshot."""
        page = self.open(f"seed={STILL_SEED}" + (f"&{query}" if query else ""), width, height,
                         reduced_motion=True)
        self.assertEqual(page.evaluate("document.documentElement.dataset.state"), "paused")
        page.evaluate("document.getElementById('controls').style.visibility = 'hidden'")
        return page, Shot(page)

    @staticmethod
    def steps(page):
        return int(page.evaluate("document.documentElement.dataset.steps"))


class TheFire(PageCase):
    def test_one_file_under_200_kb(self):
        # Everything it needs is inside: the cases' requests show that.
        self.assertLess(os.path.getsize(ARGS.page), 200_000)

    def test_drawn_in_the_palette_black_above(self):
        page = self.open()
        page.wait_for("document.documentElement.dataset.steps >= 120")
        page.evaluate("document.getElementById('controls').style.visibility = 'hidden'")
        shot = Shot(page)
        colours = set(shot.pixels())
        self.assertLessEqual(colours, FIRE_COLOURS, "only the palette's colours")
        # The heat row spans cells 10..189 of the bottom row: it burns there.
        bottom = shot.pixels(10 * SCALE, shot.height - SCALE, 190 * SCALE, shot.height)
        self.assertGreater(burning_share(bottom), 0.9)
        # A spark may reach the top: a few in a hundred burn there.
        self.assertLess(burning_share(shot.pixels(0, 0, shot.width, 5 * SCALE)), 0.25,
                        "black above the flames")

    def test_still_frame_is_the_engines_frame(self):
        page, shot = self.still()
        cells = shot.cells()
        self.assertIsNotNone(cells, "each cell four pixels square, in one colour")
        steps = self.steps(page)
        frame = native_checksums(STILL_SEED, steps).splitlines()[-1]
        self.assertEqual(f"{steps} {surface_checksum(cells)}", frame)

    def test_checksum_hook_equals_native(self):
        # This Chromium has SIMD; as a browser without it, which refuses
        # every module with a SIMD instruction, it runs the plain build.
        for engine, seed, frames in [("simd", 1, 100), ("plain", 4294967295, 60), ("simd", 0, 1)]:
            with self.subTest(engine=engine, seed=seed):
                page = self.open(f"seed={seed}&checksums={frames}",
                                 before=NO_SIMD if engine == "plain" else None)
                page.wait_for("document.getElementById('checksums').dataset.done")
                self.assertEqual(page.evaluate("document.documentElement.dataset.engine"), engine)
                self.assertEqual(page.evaluate("document.getElementById('checksums').textContent"),
                                 native_checksums(seed, frames))

    def test_the_seed_read_as_every_command_line_reads_it(self):
        # firerender --seed takes leading zeros and nothing else beside the
        # digits of 0..4294967295; a seed refused leaves the time's.
        seven = native_checksums(7, 3)
        for given, seeded in [("0000000000000000007", True), ("7", True), ("7x", False),
                              ("-7", False), ("4294967303", False), ("7%00", False)]:
            with self.subTest(seed=given):
                page = self.open(f"seed={given}&checksums=3")
                page.wait_for("document.getElementById('checksums').dataset.done")
                lines = page.evaluate("document.getElementById('checksums').textContent")
                self.assertEqual(lines == seven, seeded, lines)

    def test_from_a_static_server(self):
        folder, name = os.path.split(os.path.abspath(ARGS.page))
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            url = f"http://127.0.0.1:{server.server_address[1]}/{name}"
            page = self.open("seed=3&checksums=10", url=url)
            page.wait_for("document.getElementById('checksums').dataset.done")
            self.assertEqual(page.evaluate("document.getElementById('checksums').textContent"),
                             native_checksums(3, 10))
        finally:
            server.shutdown()
            server.server_close()


class TheSettingsDraw(PageCase):
    # The channel that is the brightest in every burning pixel.
    BRIGHTEST = {"fire": 0, "blue-gas": 2, "green": 1, "violet": 2}

    def test_palettes_recolour_by_heat(self):
        _, fire = self.still()
        fire_pixels = fire.pixels()
        pictures = {}
        for key in next(row for row in TABLE if row.option == "palette").keys:
            with self.subTest(palette=key):
                _, shot = self.still(f"palette={key}")
                pixels = shot.pixels()
                self.assertEqual([burning(c) for c in pixels], list(map(burning, fire_pixels)),
                                 "black where the heat is 0, and only there")
                # One colour for each of the programs' colours: a heat's.
                recolour = {}
                for theirs, ours in zip(fire_pixels, pixels):
                    self.assertEqual(recolour.setdefault(theirs, ours), ours)
                if key in self.BRIGHTEST:
                    channel = self.BRIGHTEST[key]
                    self.assertTrue(all(c[channel] == max(c) for c in pixels if burning(c)))
                pictures[key] = tuple(pixels)
        self.assertEqual(len(set(pictures.values())), len(pictures), "each palette its own")

    def test_lower_flames(self):
        def burning_rows(shot):
            return sum(1 for y in range(0, shot.height, SCALE)
                       if sum(map(burning, shot.pixels(0, y, shot.width, y + 1))) > shot.width // 20)

        _, tallest = self.still()
        _, lowest = self.still("flame-height=1")
        self.assertLess(burning_rows(lowest), 0.75 * burning_rows(tallest))

    def test_square_cells(self):
        # Wider than 2:1: as tall as the window, centred, black at the sides.
        _, stretched = self.still(width=1000, height=300)
        _, square = self.still("square-cells=1", width=1000, height=300)
        bottom = square.height - 1
        self.assertFalse(any(map(burning, square.pixels(0, 0, 200, square.height))))
        self.assertFalse(any(map(burning, square.pixels(800, 0, 1000, square.height))))
        self.assertTrue(burning(square.pixel(500, bottom)))
        self.assertTrue(burning(stretched.pixel(100, bottom)), "the stretched fire is there")
        # Narrower: as wide as the window, on its bottom, black above; the
        # box shows the engine's frame at four pixels a cell.
        page, tall = self.still("square-cells=1", width=800, height=600)
        self.assertFalse(any(map(burning, tall.pixels(0, 0, 800, 200))))
        cells = tall.cells(0, 200)
        self.assertIsNotNone(cells)
        steps = self.steps(page)
        self.assertEqual(f"{steps} {surface_checksum(cells)}",
                         native_checksums(STILL_SEED, steps).splitlines()[-1])

    def test_smooth_blends_the_cells(self):
        _, pixelated = self.still()
        _, smooth = self.still("smooth=1")
        colours = set(smooth.pixels())
        between = colours - FIRE_COLOURS
        self.assertGreater(len(between), 1000, "in-between colours")
        self.assertIsNone(smooth.cells())
        # Still the same fire: black above it, burning at its foot.
        self.assertLess(burning_share(smooth.pixels(0, 0, smooth.width, 5 * SCALE)), 0.25)
        foot = smooth.height - 2
        self.assertEqual([burning(smooth.pixel(x, foot)) for x in range(60, 740, 40)],
                         [burning(pixelated.pixel(x, foot)) for x in range(60, 740, 40)])

    def test_frame_rate_text(self):
        page = self.open("fps=1")
        page.wait_for("(t => /^[1-9][0-9]* FPS$/.test(t) && t)"
                      "(document.getElementById('rate').textContent)")
        # The presents a second as the rate meter reads them: 25 at Speed
        # 25, where frames counted in half a second and doubled read 24
        # and 26 in turn.
        slow = self.open("fps=1&speed=25")
        slow.wait_for("document.getElementById('rate').textContent === '25 FPS'")
        self.assertFalse(page.evaluate("document.getElementById('rate').hidden"))
        self.assertTrue(self.open().evaluate("document.getElementById('rate').hidden"))

    def test_speed_paces_the_steps(self):
        # Well above the display's rate several steps go to a present; well
        # below, one, and never more steps than the speed allows.
        fast = self.open("speed=240")
        fast.wait_for("document.documentElement.dataset.presents >= 30")
        self.assertGreaterEqual(self.steps(fast),
                                2 * int(fast.evaluate("document.documentElement.dataset.presents")))
        slow = self.open("speed=10")
        started = slow.evaluate("performance.now()")
        slow.wait_for("document.documentElement.dataset.presents >= 5")
        elapsed = (slow.evaluate("performance.now()") - started) / 1000
        steps = self.steps(slow)
        self.assertEqual(steps, int(slow.evaluate("document.documentElement.dataset.presents")))
        self.assertLessEqual(steps, 10 * elapsed + 2)


class TheAddress(PageCase):
    GOOD = {"palette": "blue-gas", "flame-height": "3", "smooth": "1", "square-cells": "1",
            "speed": "120", "fast": "1", "fps": "1"}

    def control_values(self, page):
        return page.evaluate("""Object.fromEntries([...document.querySelectorAll('#settings [name]')]
            .map(c => [c.name, c.type === 'checkbox' ? (c.checked ? '1' : '0') : c.value]))""")

    def defaults(self):
        return {row.option: row.keys[row.default] if row.keys else str(row.default)
                for row in TABLE}

    def test_good_values_applied(self):
        self.assertEqual(set(self.GOOD), {row.option for row in TABLE}, "a value for each")
        query = "&".join(f"{k}={v}" for k, v in self.GOOD.items())
        page = self.open(query)
        self.assertEqual(self.control_values(page), self.GOOD)
        self.assertEqual(page.evaluate("location.search"), "?" + query)
        self.assertEqual(page.evaluate("document.getElementById('setting-flame-height')"
                                       ".nextElementSibling.value"), "3")

    def test_bad_values_ignored(self):
        page, shot = self.still("palette=nope&flame-height=9&speed=5&smooth=2&fps=yes"
                                "&square-cells=&fast=-1&bogus=1")
        self.assertEqual(self.control_values(page), self.defaults())
        self.assertEqual(page.evaluate("location.search"), f"?seed={STILL_SEED}&bogus=1")
        _, default = self.still()
        self.assertEqual(shot.rgb, default.rgb, "drawn as the defaults draw")


class TheControls(PageCase):
    def test_made_from_the_table(self):
        page = self.open()
        shown = page.evaluate("""[...document.querySelectorAll('#settings [name]')].map(c => ({
            name: c.name, tag: c.tagName, type: c.type, label: c.labels[0].textContent,
            min: c.min, max: c.max, help: c.title,
            options: c.options ? [...c.options].map(o => [o.text, o.value]) : null}))""")
        expected = []
        for row in TABLE:
            control = {"name": row.option, "label": row.label, "help": row.help,
                       "tag": "INPUT", "type": "checkbox", "min": "", "max": "", "options": None}
            if row.kind == "choice":
                control.update(tag="SELECT", type="select-one", min=None, max=None,
                               options=[list(pair) for pair in zip(row.names, row.keys)])
            elif row.kind == "number":
                control.update(type="range", min=str(row.lowest), max=str(row.highest))
            expected.append(control)
        for control in shown:
            if control["tag"] == "SELECT":
                control["min"] = control["max"] = None
        self.assertEqual(shown, expected)

    def test_keyboard(self):
        page = self.open()
        focused = "document.activeElement.id"
        page.key("Tab", key_code=9)
        self.assertEqual(page.evaluate(focused), "setting-palette")
        # The page's own ring, wider than the browser's default one.
        outline = page.evaluate("(s => [s.outlineStyle, parseFloat(s.outlineWidth)])"
                                "(getComputedStyle(document.activeElement))")
        self.assertEqual(outline[0], "solid", "focus is visible")
        self.assertGreaterEqual(outline[1], 2)
        page.key("ArrowDown", key_code=40)
        page.wait_for("location.search === '?palette=blue-gas'")
        page.key("Tab", key_code=9)
        self.assertEqual(page.evaluate(focused), "setting-flame-height")
        page.key("ArrowLeft", key_code=37)
        page.key("Tab", key_code=9)
        self.assertEqual(page.evaluate(focused), "setting-smooth")
        page.key(" ", code="Space", key_code=32, text=" ")
        page.wait_for("location.search === '?palette=blue-gas&flame-height=4&smooth=1'")
        self.assertTrue(page.evaluate("document.getElementById('fire').classList"
                                      ".contains('smooth')"))
        # On to the Pause button: Enter pauses, and the label says Play.
        while page.evaluate(focused) != "play":
            page.key("Tab", key_code=9)
        page.key("Enter", key_code=13, text="\r")
        page.wait_for("document.documentElement.dataset.state === 'paused'")
        self.assertEqual(page.evaluate("document.activeElement.textContent"), "Play")

    def test_hide_while_the_pointer_rests(self):
        page = self.open()
        away = "document.getElementById('controls').classList.contains('away')"
        page.mouse_move(400, 100)
        page.wait_for(f"{away} && getComputedStyle(document.getElementById('controls'))"
                      ".opacity === '0'", timeout=20)
        self.assertEqual(page.evaluate("getComputedStyle(document.body).cursor"), "none")
        page.mouse_move(420, 120)
        page.wait_for(f"!{away}")

    def test_full_screen(self):
        # Headless Chromium enters and leaves full screen as the API says;
        # what a monitor would show is not there to be seen.
        page = self.open()
        page.mouse_move(400, 100)
        page.key("f", code="KeyF", text="f")
        page.wait_for("document.fullscreenElement === document.documentElement")
        page.wait_for("document.getElementById('fullscreen').textContent === 'Exit full screen'")
        page.key("f", code="KeyF", text="f")
        page.wait_for("document.fullscreenElement === null")
        box = page.evaluate("(r => [r.x + r.width / 2, r.y + r.height / 2])"
                            "(document.getElementById('fullscreen').getBoundingClientRect())")
        page.click(*box)
        page.wait_for("document.documentElement.dataset.fullscreen === 'yes'")


class Pausing(PageCase):
    def test_hidden_tab_stops(self):
        page = self.open()
        page.wait_for("document.documentElement.dataset.steps > 10")
        other = BROWSER.open("about:blank")
        try:
            BROWSER.send("Target.activateTarget", {"targetId": other.target})
            page.wait_for("document.documentElement.dataset.state === 'hidden'")
            before = self.steps(page)
            time.sleep(1)
            self.assertEqual(self.steps(page), before, "no step while hidden")
        finally:
            other.close()
        page.send("Page.bringToFront")
        page.wait_for("document.documentElement.dataset.state === 'running'")
        page.wait_for(f"document.documentElement.dataset.steps > {before}")

    def test_reduced_motion_starts_still(self):
        page, _ = self.still()
        self.assertEqual(page.evaluate("document.getElementById('play').textContent"), "Play")
        still = self.steps(page)
        time.sleep(0.5)
        self.assertEqual(self.steps(page), still, "still until played")
        page.evaluate("document.getElementById('controls').style.visibility = ''")
        box = page.evaluate("(r => [r.x + r.width / 2, r.y + r.height / 2])"
                            "(document.getElementById('play').getBoundingClientRect())")
        page.click(*box)
        page.wait_for("document.documentElement.dataset.state === 'running'")
        page.wait_for(f"document.documentElement.dataset.steps > {still}")


class TheAddressBounded(PageCase):
    """What a link can hold, however long: only a value short enough for
    the module's buffer crosses into it, and none changes the fire."""

    def control_values(self, page):
        return TheAddress.control_values(self, page)

    def test_the_longest_values_apply(self):
        page = self.open("palette=white-hot-embers&speed=000000240")
        values = self.control_values(page)
        self.assertEqual((values["palette"], values["speed"]), ("white-hot-embers", "240"))

    def test_longer_values_leave_the_fire_as_it_was(self):
        expected = native_checksums(1, 200)
        every_key = "&".join(f"{row.option}={'A' * 100_000}" for row in TABLE)
        cases = [
            ("one past the parser's nine digits", "speed=0000000240"),
            ("one past the page's 32 bytes", "palette=white-hot-embers" + "%20" * 17),
            ("a character of two bytes, 40 bytes in 20", "palette=" + "%C3%A9" * 20),
            ("a zero byte inside", "palette=green%00junk"),
            ("a zero byte at the end", "palette=green%00"),
            ("100 KB for each key", every_key),
            ("1 MB", "flame-height=" + "A" * 1_000_000),
        ]
        for name, query in cases:
            with self.subTest(name):
                page = self.open(f"seed=1&checksums=200&{query}")
                page.wait_for("document.getElementById('checksums').dataset.done")
                self.assertEqual(page.evaluate("document.getElementById('checksums').textContent"),
                                 expected)
                self.assertEqual(self.control_values(page), TheAddress.defaults(self))
                self.assertEqual(page.evaluate(STATE), "running")


class TheAddressKept(PageCase):
    def control_values(self, page):
        return TheAddress.control_values(self, page)

    def test_a_repeated_key_counts_with_its_last_value_the_fragment_kept(self):
        page = self.open("palette=green&palette=violet&speed=120&speed=nope&x=1#here")
        values = self.control_values(page)
        self.assertEqual(values["palette"], "violet")
        self.assertEqual(values["speed"], "60", "a last value refused leaves the default")
        self.assertEqual(page.evaluate("location.search + location.hash"),
                         "?palette=violet&x=1#here")
        page.evaluate("(c => { c.value = 90; c.dispatchEvent(new Event('input')); })"
                      "(document.getElementById('setting-speed'))")
        page.wait_for("location.search === '?palette=violet&x=1&speed=90'")
        self.assertEqual(page.evaluate("location.hash"), "#here")

    def test_ends_equal_to_the_controls_after_a_drag_and_after_held_keys(self):
        page = self.open()
        page.mouse_move(400, 100)
        speed = "document.getElementById('setting-speed')"
        left, top, right, bottom = box(page, "#setting-speed")
        y = (top + bottom) / 2
        # 418 moves over 8 s in the report; here as fast as the protocol
        # takes them, back and forth across the slider, the button held.
        page.send("Input.dispatchMouseEvent", {"type": "mousePressed", "x": left + 2, "y": y,
                                               "button": "left", "buttons": 1, "clickCount": 1})
        span = right - left - 4
        for n in range(418):
            x = left + 2 + span * abs((n % 200) - 100) / 100
            page.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y,
                                                   "button": "left", "buttons": 1})
        page.send("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y,
                                               "button": "left", "buttons": 0, "clickCount": 1})
        dragged = page.evaluate(f"{speed}.value")
        self.assertNotIn(dragged, ("10", "60"), "the drag moved the slider")
        page.wait_for(f"new URLSearchParams(location.search).get('speed') === '{dragged}'")
        page.evaluate(f"{speed}.focus()")
        for _ in range(230):
            page.key("ArrowRight", key_code=39)
        for _ in range(107):
            page.key("ArrowLeft", key_code=37)
        self.assertEqual(page.evaluate(f"{speed}.value"), "133")
        page.wait_for("new URLSearchParams(location.search).get('speed') === '133'")


class WhenTheEngineCannotStart(PageCase):
    VISIBLE_BUTTONS = ("[...document.querySelectorAll('button, input, select')]"
                       ".filter(c => c.getClientRects().length).length")

    def test_without_webassembly_it_says_so_and_shows_no_controls(self):
        page = self.open(before="delete window.WebAssembly;", ready=f"{STATE} === 'failed'")
        self.assertEqual(page.evaluate("document.getElementById('status').innerText"),
                         ENGINE_FAILED)
        self.assertEqual(page.evaluate(self.VISIBLE_BUTTONS), 0)

    def test_without_javascript_only_its_line_shows(self):
        page = self.open(scripts=False, ready="document.readyState === 'complete'")
        self.assertEqual(page.evaluate("document.getElementById('status').innerText"),
                         "Cindrel needs JavaScript to draw its fire.")
        self.assertEqual(page.evaluate(self.VISIBLE_BUTTONS), 0)


class OnAPhone(PageCase):
    AWAY = "getComputedStyle(document.getElementById('controls')).visibility === 'hidden'"

    def test_faded_controls_take_no_tap(self):
        page = self.open(width=390, height=844, touch=True)
        smooth = "document.getElementById('setting-smooth').checked"
        page.wait_for(self.AWAY, timeout=30)
        x, y = centre(page, "#setting-smooth")
        page.tap(x, y)
        page.wait_for("(c => !c.contains('away') && !c.contains('waking'))"
                      "(document.getElementById('controls').classList)")
        self.assertFalse(page.evaluate(smooth), "the tap that brought the controls back")
        # Shown, the same tap reaches them.
        page.tap(x, y)
        page.wait_for(smooth)

    def test_targets_a_finger_can_take(self):
        page = self.open(width=390, height=844, touch=True)
        sizes = page.evaluate("""[...document.querySelectorAll('#controls input:not([hidden]),'
            + '#controls select, #controls button:not([hidden])')]
            .map(c => { const r = c.getBoundingClientRect(); return [c.id, r.width, r.height]; })""")
        self.assertTrue(sizes)
        for name, width, height in sizes:
            with self.subTest(name):
                self.assertGreaterEqual(min(width, height), 24)


class TheLayout(PageCase):
    def test_no_setting_alone_on_a_row(self):
        for width, height in [(1280, 720), (800, 400), (1920, 1080)]:
            with self.subTest(size=f"{width} x {height}"):
                page = self.open(width=width, height=height)
                boxes = page.evaluate("""[...document.querySelectorAll('#settings > *')]
                    .map(e => { const r = e.getBoundingClientRect();
                                return [e.className, r.top, r.bottom]; })""")
                for row in rows_of(boxes):
                    if "setting" in row:
                        self.assertGreater(len(row), 1, f"rows {rows_of(boxes)}")

    def test_the_panel_beside_a_square_fire_not_over_it(self):
        page = self.open("square-cells=1", width=480, height=800)
        panel, fire = box(page, "#controls"), box(page, "#fire")
        self.assertLessEqual(panel[3], fire[1], f"the panel {panel} above the fire {fire}")
        # With no room above the fire, the panel stays at the foot.
        page = self.open("square-cells=1", width=1000, height=300)
        self.assertEqual(box(page, "#controls")[3], 300 - 12)


class TheKeys(PageCase):
    def test_space_pauses_and_plays(self):
        page = self.open()
        page.key(" ", code="Space", key_code=32, text=" ")
        page.wait_for(f"{STATE} === 'paused'")
        self.assertEqual(page.evaluate("document.getElementById('play').textContent"), "Play")
        page.key(" ", code="Space", key_code=32, text=" ")
        page.wait_for(f"{STATE} === 'running'")


class ThePacing(PageCase):
    COUNTS = "[performance.now(), +document.documentElement.dataset.steps, " \
             "+document.documentElement.dataset.presents]"

    def test_as_fast_as_possible_runs_many_steps_a_present(self):
        page = self.open("fast=1")
        speed = "document.getElementById('setting-speed').disabled"
        self.assertTrue(page.evaluate(speed), "the speed unused")
        page.wait_for("document.documentElement.dataset.presents >= 30")
        self.assertGreaterEqual(self.steps(page),
                                3 * int(page.evaluate("document.documentElement.dataset.presents")))
        page.evaluate("(c => { c.checked = false; c.dispatchEvent(new Event('change')); })"
                      "(document.getElementById('setting-fast'))")
        self.assertFalse(page.evaluate(speed))

    def test_as_fast_as_possible_chosen_under_a_cap(self):
        # Chosen while the capped page presents from its timer, it runs
        # many steps a present from then on.
        page = self.open("max-fps=20", before=self.WATCH)
        page.wait_for("window.shown.length >= 10")
        page.evaluate("(c => { c.checked = true; c.dispatchEvent(new Event('change')); })"
                      "(document.getElementById('setting-fast'))")
        shown = page.evaluate("window.shown.length")
        page.wait_for(f"window.shown.length >= {shown + 12}")
        steps = page.evaluate("window.shown")[shown + 1:]
        self.assertGreaterEqual(steps[-1] - steps[0], 3 * 3 * (len(steps) - 1), steps)

    def test_a_frame_rate_cap_presents_fewer_and_keeps_the_speed(self):
        page = self.open("max-fps=20")
        self.assertEqual(page.evaluate("document.documentElement.dataset.cap"), "20")
        page.wait_for("document.documentElement.dataset.presents >= 3")
        start, steps, presents = page.evaluate(self.COUNTS)
        page.wait_for(f"document.documentElement.dataset.presents >= {presents + 20}")
        end, steps_after, presents_after = page.evaluate(self.COUNTS)
        seconds = (end - start) / 1000
        shown, taken = presents_after - presents, steps_after - steps
        self.assertLessEqual(shown, 20 * seconds + 2, f"{shown} presents in {seconds:.2f} s")
        self.assertGreaterEqual(taken, 2.5 * shown, "Speed 60: three steps a present")
        self.assertLessEqual(taken, 60 * seconds + 4)

    # Ahead of the page's script: each frame callback it gets counted, and
    # the steps counted at each present.
    WATCH = """(() => {
        const ask = window.requestAnimationFrame.bind(window);
        window.callbacks = 0;
        window.requestAnimationFrame = (f) => ask((t) => { window.callbacks++; f(t); });
        window.shown = [];
        let last = null;
        new MutationObserver(() => {
          const d = document.documentElement.dataset;
          if (d.presents !== last) { last = d.presents; window.shown.push(+d.steps); }
        }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-presents"] });
      })();"""

    def test_under_a_cap_a_frame_a_present_evenly_and_again_after_a_pause(self):
        # On a display of 60 a second the page sleeps between its presents:
        # it asks for no frame of its own there, and each present shows the
        # same steps (Speed 60). A busy machine may hold a present up now
        # and then; most keep the pace.
        for cap, steps_a_present in [(30, 2), (20, 3)]:
            page = self.open(f"max-fps={cap}", before=self.WATCH)
            for run in ("from the start", "after a pause"):
                with self.subTest(cap=cap, run=run):
                    if run == "after a pause":
                        page.key(" ", code="Space", key_code=32, text=" ")
                        page.wait_for(f"{STATE} === 'paused'")
                        page.evaluate("window.shown.length = 0")
                        page.key(" ", code="Space", key_code=32, text=" ")
                    page.wait_for(f"{STATE} === 'running' && window.shown.length >= 5")
                    callbacks, shown = page.evaluate("[window.callbacks, window.shown.length]")
                    page.wait_for(f"window.shown.length >= {shown + 30}")
                    callbacks_after, steps = page.evaluate("[window.callbacks, window.shown]")
                    steps = steps[shown - 1:]
                    self.assertLessEqual(callbacks_after - callbacks, 1.5 * (len(steps) - 1),
                                         f"frame callbacks for {len(steps) - 1} presents")
                    spacing = [b - a for a, b in zip(steps, steps[1:])]
                    self.assertGreaterEqual(spacing.count(steps_a_present), 0.75 * len(spacing),
                                            spacing)


class TheShareLink(PageCase):
    def test_copies_the_address_from_the_keyboard(self):
        BROWSER.send("Browser.grantPermissions",
                     {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        page = self.open("palette=green&flame-height=3#part")
        page.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
        page.evaluate("(c => { c.value = 90; c.dispatchEvent(new Event('input')); })"
                      "(document.getElementById('setting-speed'))")
        for _ in range(20):
            page.key("Tab", key_code=9)
            if page.evaluate("document.activeElement.id") == "share":
                break
        self.assertEqual(page.evaluate("document.activeElement.id"), "share")
        page.key("Enter", key_code=13, text="\r")
        page.wait_for("document.getElementById('share').textContent === 'Link copied'")
        copied = page.evaluate("navigator.clipboard.readText()")
        self.assertEqual(copied, page.evaluate("location.href"))
        self.assertTrue(copied.endswith("?palette=green&flame-height=3&speed=90#part"), copied)


class InAnotherPage(PageCase):
    """The page in a frame of another, as the background behind its
    content: only the fire's heat covers that page, and nothing of the
    fire's reaches it."""

    FRAME = (40, 20, 800, 400)  # left, top, width, height: four pixels a cell

    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.folder.cleanup()

    def embed(self, query, background):
        left, top, width, height = self.FRAME
        host = os.path.join(self.folder.name, f"host{len(self.pages)}.html")
        with open(host, "w", encoding="utf-8") as f:
            f.write(f"""<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin: 0; background: rgb{background}">
<input id="typed" autofocus style="position: absolute; left: 0; top: 440px">
<iframe src="{page_url()}?seed={STILL_SEED}&controls=0&background=transparent&{query}"
 style="position: absolute; left: {left}px; top: {top}px; width: {width}px; height: {height}px;
 border: 0"></iframe></body></html>""")
        page = self.open(url="file://" + host, width=900, height=480, reduced_motion=True,
                         ready=None, also=[page_url()])
        frame = page.frame_context()
        page.wait_for(f"{STATE} === 'paused'", context=frame)
        self.host = host
        return page, frame, Shot(page)

    def framed(self, shot):
        left, top, width, height = self.FRAME
        return shot.pixels(left, top, left + width, top + height)

    def assertClose(self, got, expected, most, what):
        worst = max(abs(a - b) for g, e in zip(got, expected) for a, b in zip(g, e))
        self.assertLessEqual(worst, most, what)

    def test_over_black_it_is_the_opaque_fire(self):
        for query, most in [("", 0), ("smooth=1", 2)]:
            with self.subTest(query or "pixelated"):
                _, opaque = self.still(query)
                _, frame, shot = self.embed(query, (0, 0, 0))
                self.assertEqual(len(self.framed(shot)), len(opaque.pixels()))
                self.assertClose(self.framed(shot), opaque.pixels(), most,
                                 "premultiplied: no darker fringe at the flames' edges")

    def test_composes_over_the_page_its_heat_its_opacity(self):
        background = (40, 90, 200)
        _, opaque = self.still()
        page, frame, shot = self.embed("", background)
        expected = []
        for colour in opaque.pixels():
            opacity = max(colour)
            expected.append(tuple(c + b * (255 - opacity) / 255 for c, b in zip(colour, background)))
        self.assertClose(self.framed(shot), expected, 1, "colour + background * (1 - opacity)")
        see_through = sum(1 for c in opaque.pixels() if not burning(c)) / len(expected)
        self.assertTrue(0.1 < see_through < 0.9, f"{see_through:.2f} of the fire black")
        self.assertEqual(shot.pixel(10, 10), background, "the page around the frame")
        # The frame's fire fills the frame and nothing else.
        self.assertEqual(box(page, "#fire", frame), [0, 0, 800, 400])
        history = page.evaluate("history.length")
        self.assertTrue(page.evaluate("document.getElementById('controls').hidden", frame))
        # Keys go where the page's own focus is: the fire takes none.
        self.assertEqual(page.evaluate("document.activeElement.id"), "typed")
        for key, code in [("f", "KeyF"), (" ", "Space")]:
            page.key(key, code=code, key_code=ord(key.upper()), text=key)
        self.assertEqual(page.evaluate("document.getElementById('typed').value"), "f ")
        self.assertEqual(page.evaluate("document.activeElement.id"), "typed")
        self.assertIsNone(page.evaluate("document.fullscreenElement"))
        self.assertEqual(page.evaluate(STATE, frame), "paused")
        self.assertEqual(page.evaluate("[location.pathname, history.length]"),
                         [self.host, history], "no navigation")


class AsALiveWallpaper(PageCase):
    """Each app's zip: its files against the format's documented fields and
    against the settings table, and the page in it taking the properties
    as the app hands them over."""

    # LivelyProperties.json's controls (Lively's livelyPropertiesSchema.json):
    # the fields each takes, those it needs, and its value's type.
    LIVELY_CONTROLS = {
        "slider": ({"type", "value", "text", "max", "min", "step"}, {"text", "max", "min", "step"},
                   (int, float)),
        "dropdown": ({"type", "value", "text", "items"}, {"text", "items"}, int),
        "checkbox": ({"type", "value", "text"}, {"text"}, bool),
        "textbox": ({"type", "value", "text"}, {"text"}, str),
        "button": ({"type", "value", "text"}, {"text"}, str),
        "label": ({"type", "value"}, set(), str),
        "color": ({"type", "value", "text"}, {"text"}, str),
        "folderDropdown": ({"type", "value", "text", "filter", "folder"},
                           {"text", "filter", "folder"}, str),
    }
    # LivelyInfo.json's fields (Lively's LivelyInfoModel), and its kind of
    # wallpaper for a web page.
    LIVELY_INFO = {"AppVersion", "Title", "Thumbnail", "Preview", "Desc", "Author", "License",
                   "Contact", "Type", "FileName", "Arguments", "IsAbsolutePath"}
    LIVELY_WEB = 1
    # project.json's user properties (Wallpaper Engine's web user properties):
    # their types, and the fields the three this page uses take.
    WE_TYPES = {"color", "slider", "bool", "combo", "textinput", "file", "directory"}
    WE_FIELDS = {"slider": {"order", "text", "type", "value", "min", "max", "step", "fraction"},
                 "bool": {"order", "text", "type", "value"},
                 "combo": {"order", "text", "type", "value", "options"}}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.zips = {}
        for name in wallpaper_files.write_app_zips(ARGS.settings_table, ARGS.page, "test",
                                                  cls.folder.name):
            app = name[len("Cindrel-test-"):-len(".zip")]
            place = os.path.join(cls.folder.name, app)
            with zipfile.ZipFile(os.path.join(cls.folder.name, name)) as archive:
                archive.extractall(place)
                cls.zips[app] = (archive.namelist(), place)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def read(self, app, name):
        with open(os.path.join(self.zips[app][1], name), encoding="utf-8") as f:
            return json.load(f)

    def page_in(self, app):
        names, place = self.zips[app]
        self.assertIn("index.html", names)
        with open(os.path.join(place, "index.html"), "rb") as f, open(ARGS.page, "rb") as page:
            self.assertEqual(f.read(), page.read(), "the page as it is")
        return self.open(url="file://" + os.path.join(place, "index.html"))

    @staticmethod
    def key(row):
        return row.option.replace("-", "")

    def test_lively_files_follow_its_format_and_the_table(self):
        self.assertEqual(self.zips["lively"][0],
                         ["LivelyInfo.json", "LivelyProperties.json", "index.html"])
        info = self.read("lively", "LivelyInfo.json")
        self.assertEqual(set(info), self.LIVELY_INFO)
        self.assertEqual((info["Type"], info["FileName"], info["IsAbsolutePath"]),
                         (self.LIVELY_WEB, "index.html", False))
        properties = self.read("lively", "LivelyProperties.json")
        for name, control in properties.items():
            with self.subTest(name):
                self.assertIn(control["type"], self.LIVELY_CONTROLS)
                takes, needs, kind = self.LIVELY_CONTROLS[control["type"]]
                self.assertLessEqual(set(control), takes)
                self.assertLessEqual(needs | {"type", "value"}, set(control))
                self.assertIsInstance(control["value"], kind)
                if kind is not bool:
                    self.assertNotIsInstance(control["value"], bool)
        expected = {}
        for row in TABLE:
            if row.kind == "choice":
                expected[self.key(row)] = {"type": "dropdown", "value": row.default,
                                           "text": row.label, "items": row.names}
            elif row.kind == "number":
                expected[self.key(row)] = {"type": "slider", "value": row.default,
                                           "text": row.label, "min": row.lowest,
                                           "max": row.highest, "step": 1}
            else:
                expected[self.key(row)] = {"type": "checkbox", "value": bool(row.default),
                                           "text": row.label}
        cap = properties.pop("maxfps")
        self.assertEqual(properties, expected)
        self.assertEqual((cap["type"], cap["value"], cap["min"], cap["step"]), ("slider", 0, 0, 1))

    def test_wallpaper_engine_file_follows_its_format_and_the_table(self):
        self.assertEqual(self.zips["wallpaper-engine"][0], ["project.json", "index.html"])
        project = self.read("wallpaper-engine", "project.json")
        self.assertEqual((project["type"], project["file"]), ("web", "index.html"))
        self.assertIsInstance(project["title"], str)
        properties = project["general"]["properties"]
        self.assertEqual(sorted(p["order"] for p in properties.values()),
                         list(range(len(properties))))
        for name, control in properties.items():
            with self.subTest(name):
                self.assertRegex(name, r"^[a-z0-9]+$")
                self.assertIn(control["type"], self.WE_TYPES)
                self.assertEqual(set(control), self.WE_FIELDS[control["type"]])
                self.assertIsInstance(control["text"], str)
                if control["type"] == "combo":
                    self.assertIn(control["value"], [o["value"] for o in control["options"]])
                    self.assertTrue(all(set(o) == {"label", "value"} for o in control["options"]))
                elif control["type"] == "slider":
                    self.assertLessEqual(control["min"], control["value"])
                    self.assertLessEqual(control["value"], control["max"])
        expected = {}
        for order, row in enumerate(TABLE):
            control = {"order": order, "text": row.label}
            if row.kind == "choice":
                control.update(type="combo", value=row.keys[row.default],
                               options=[{"label": n, "value": k}
                                        for n, k in zip(row.names, row.keys)])
            elif row.kind == "number":
                control.update(type="slider", value=row.default, min=row.lowest,
                               max=row.highest, step=1, fraction=False)
            else:
                control.update(type="bool", value=bool(row.default))
            expected[self.key(row)] = control
        self.assertEqual(properties, expected)

    def other_values(self):
        """A value for each setting other than its default, as the page's
        controls show it: a choice's last, a number's lowest, a switch
        flipped."""
        return {row.option: (row.keys[row.highest] if row.kind == "choice" else
                             str(row.lowest if row.kind == "number" else 1 - row.default))
                for row in TABLE}

    def controls(self, page):
        return TheAddress.control_values(self, page)

    def test_the_page_takes_livelys_properties(self):
        page = self.page_in("lively")
        properties = self.read("lively", "LivelyProperties.json")
        calls = []
        for row in TABLE:
            control = properties[self.key(row)]
            value = {"dropdown": row.highest, "slider": row.lowest,
                     "checkbox": not control["value"]}[control["type"]]
            calls.append([self.key(row), value])
        cap = properties["maxfps"]
        calls += [["maxfps", cap["max"]], ["maxfps", cap["max"] + 1]]
        page.evaluate(f"{json.dumps(calls)}.forEach(([n, v]) => livelyPropertyListener(n, v))")
        self.assertEqual(self.controls(page), self.other_values())
        self.assertEqual(page.evaluate("document.documentElement.dataset.cap"), str(cap["max"]))
        self.assertTrue(page.evaluate("document.getElementById('controls').hidden"),
                        "the app's panel, not the page's")

    def test_the_page_takes_wallpaper_engines_properties_and_frame_rate(self):
        page = self.page_in("wallpaper-engine")
        properties = self.read("wallpaper-engine", "project.json")["general"]["properties"]
        given = {}
        for row in TABLE:
            control = properties[self.key(row)]
            kind = control["type"]
            given[self.key(row)] = {"value": row.keys[row.highest] if kind == "combo" else
                                    row.lowest if kind == "slider" else not control["value"]}
        page.evaluate(f"wallpaperPropertyListener.applyUserProperties({json.dumps(given)});"
                      "wallpaperPropertyListener.applyGeneralProperties({fps: 25})")
        self.assertEqual(self.controls(page), self.other_values())
        self.assertEqual(page.evaluate("document.documentElement.dataset.cap"), "25")
        self.assertTrue(page.evaluate("document.getElementById('controls').hidden"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--firerender", required=True)
    parser.add_argument("--settings-table", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
