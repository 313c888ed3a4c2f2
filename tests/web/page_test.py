"""The page in headless Chromium, opened from disk with the network off
(and once from a static server on loopback), one browser for every case:
the fire as drawn, checked on screenshots against the engine's own frames
and the palette; the test hook's checksums against native firerender;
each setting's effect on what is drawn; the address's values, good and
bad; the controls made from the settings' table, operated from the
keyboard, hiding while the pointer rests; full screen; the pause of a
hidden tab and the still start under reduced motion; and after every case
a console with nothing in it and no request but the page's own.

usage: page_test.py --page HTML --firerender NATIVE --settings-table NATIVE
"""
import argparse
import functools
import http.server
import os
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "reference"))

import chromium  # noqa: E402  (tests/support, on PYTHONPATH)
import settings_table  # noqa: E402
import fire_reference  # noqa: E402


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
        for page, url in self.pages:
            try:
                self.assertEqual(page.console, [], f"the console of {url}")
                self.assertEqual({u.split("?")[0] for u in page.requests}, {url.split("?")[0]},
                                 f"the requests of {url}")
            finally:
                page.close()

    def open(self, query="", width=800, height=400, reduced_motion=False, url=None, before=None):
        url = (url or "file://" + os.path.abspath(ARGS.page)) + (f"?{query}" if query else "")
        page = BROWSER.open(url, width, height, reduced_motion, before)
        self.pages.append((page, url))
        page.wait_for("['running', 'paused'].includes(document.documentElement.dataset.state)")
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


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--firerender", required=True)
    parser.add_argument("--settings-table", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
