"""The hack's contract on X servers of the suite's own: each way of naming
the window, the signals and a destroyed window, bad options and values,
the visuals (TrueColor at 32, 30, 24, 16 and 15 bits, the 8-bit ones with
a colormap, an unsupported one, a display without MIT-SHM), each setting's visible effect read from the X screen, the
engine's frames against firerender's, and memory and X resources over
1,000 resizes.

Two Xvfb servers serve every case: one with MIT-SHM and four screens
(depth 24, with its 32-bit visual, 16, 15 and 30), one without MIT-SHM
(depth 24 and 8, whose default visual is PseudoColor, with the other
8-bit classes beside it).

usage: test_hack.py --hack CINDREL --probe X_PROBE --firerender FIRERENDER
                    --table SETTINGS_TABLE [--display-base N] [unittest options]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import unittest

import harness
import picture_rules
import settings_table
import xhack

ARGS = None
SCREEN = (640, 480)
# The test's own window, away from the corners so that writing outside it shows.
RECT = (60, 40, 400, 300)

servers = {}
# What the shared servers tell by default.
DPI = 100


def setUpModule():
    width, height = SCREEN
    servers["shm"] = xhack.Xvfb(ARGS.display_base, [(width, height, 24), (width, height, 16),
                                                    (width, height, 15), (width, height, 30)])
    servers["shm"].__enter__()
    # An 8-bit screen takes the 32-bit visual from the others: it goes here.
    # Twice the other's dots per inch: the rate's text drawn twice as big.
    servers["plain"] = xhack.Xvfb(ARGS.display_base + 1, [(width, height, 24), (width, height, 8)],
                                  shm=False, dpi=2 * DPI)
    servers["plain"].__enter__()


def tearDownModule():
    for server in servers.values():
        server.__exit__()


def white_shape(rows):
    """The white pixels of rows (lists of booleans) as a set of (x, y)
    from the top left of their bounding box."""
    white = [(x, y) for y, row in enumerate(rows) for x, on in enumerate(row) if on]
    if not white:
        return set()
    left, top = min(x for x, _ in white), min(y for _, y in white)
    return {(x - left, y - top) for x, y in white}


def fire_colours(probe, palette=0):
    return set(probe.colours(palette))


def lit(rows):
    return sum(1 for row in rows for x in range(len(row) // 3) if harness.rgb(row, x) != 0)


class Case(unittest.TestCase):
    display = None

    @classmethod
    def setUpClass(cls):
        cls.display = servers["shm"].screen(0)
        cls.probe = xhack.Probe(ARGS.probe, cls.display)
        cls.colours = fire_colours(cls.probe)

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()

    def start(self, args, display=None, env=None):
        hack = xhack.Hack(ARGS.hack, args, display or self.display, env)
        self.addCleanup(hack.stop)
        return hack

    def terminate(self, hack):
        """SIGTERM, as the daemon ends its hacks: the hack ends by it."""
        hack.process.send_signal(signal.SIGTERM)
        self.assertEqual(hack.ended(), -signal.SIGTERM)

    def window(self, rect=RECT, depth=24, probe=None, background="0", visual_class="TrueColor"):
        probe = probe or self.probe
        window = probe.window(rect, depth, background, visual_class)
        self.addCleanup(lambda: self.destroy_quietly(probe, window))
        return window

    @staticmethod
    def destroy_quietly(probe, window):
        try:
            probe.destroy(window)
        except AssertionError:
            pass  # the case destroyed it already

    def wait_for_fire(self, rect, colours=None, display=None, problems=None, hack=None,
                      window="root"):
        """Polls the screen until rect (within window, read through its
        colormap) shows the fire's exact image (or what problems(rows)
        accepts); the rows."""
        width, height = rect[2], rect[3]
        colours = colours or self.colours
        check = problems or (lambda rows: picture_rules.fire_image_problems(rows, width, height, colours))

        def look():
            if hack is not None and hack.process.poll() is not None:
                raise AssertionError(f"the hack ended with {hack.process.returncode}: "
                                     f"{hack.stop()[1]}")
            rows = xhack.grab(display or self.display, rect, window)
            return rows, check(rows)
        return harness.poll(look, lambda found: not found[1], f"the fire in {rect}")[0]

    def outside_is_black(self, rect, display=None):
        width, height = SCREEN
        rows = xhack.grab(display or self.display, (0, 0, width, height))
        left, top, w, h = rect
        for y, row in enumerate(rows):
            for x in range(width):
                inside = left <= x < left + w and top <= y < top + h
                if not inside and harness.rgb(row, x) != 0:
                    self.fail(f"({x}, {y}), outside the window, shows {harness.rgb(row, x):06x}")


class Targets(Case):
    """Each way of naming the window draws the fire there and nowhere else."""

    def test_each_way_of_naming_the_window(self):
        cases = [
            ("XSCREENSAVER_WINDOW with --root", lambda w: (["--root"], {"XSCREENSAVER_WINDOW": hex(w)})),
            ("XSCREENSAVER_WINDOW with -root", lambda w: (["-root"], {"XSCREENSAVER_WINDOW": str(w)})),
            ("--window-id", lambda w: (["--window-id", hex(w)], {})),
            ("-window-id in decimal", lambda w: (["-window-id", str(w)], {})),
            ("the preview's --root --window-id", lambda w: (["--root", "--window-id", hex(w)], {})),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                window = self.window()
                args, env = arguments(window)
                hack = self.start(args + ["--seed", "3"], env=env)
                self.wait_for_fire(RECT, hack=hack)
                self.outside_is_black(RECT)
                self.terminate(hack)
                self.probe.destroy(window)

    def test_root_window_without_xscreensaver_window(self):
        hack = self.start(["-root"])
        self.wait_for_fire((0, 0, *SCREEN), hack=hack)
        self.terminate(hack)

    def test_window_moved_onto_the_screen(self):
        # Half off the screen only the half on it is drawn; moved on, all.
        left, top, width, height = RECT
        window = self.window((-width // 2, top, width, height))
        hack = self.start(["--window-id", hex(window), "--seed", "5"])
        harness.poll(lambda: lit(xhack.grab(self.display, (0, top, width // 2, height))), bool,
                     "the half on the screen drawn")
        self.probe.move(window, left, top)
        self.wait_for_fire(RECT, hack=hack)
        self.terminate(hack)

    def test_own_window_follows_resizes(self):
        hack = self.start(["--window", "--seed", "9"])
        window = xhack.named_window(self.display, "Cindrel")
        rect = xhack.window_rect(self.display, window)
        self.wait_for_fire(rect, hack=hack)
        for width, height in ((300, 200), (517, 263), (640, 480)):
            self.probe.resize(window, width, height)
            self.wait_for_fire((rect[0], rect[1], width, height), hack=hack)
        self.terminate(hack)


class OwnWindow(Case):
    """Its own window says whose it is, and q or Escape closes it, as
    stock hacks' windows do; the run then ends with 0."""

    def test_names_its_process_and_closes_on_its_keys(self):
        for key in ("q", "Escape"):
            with self.subTest(key):
                hack = self.start(["--window"])
                window = xhack.named_window(self.display, "Cindrel")
                self.wait_for_fire(xhack.window_rect(self.display, window), hack=hack)
                env = dict(os.environ, DISPLAY=self.display)
                said = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"],
                                      capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(said.stdout.strip(), f"_NET_WM_PID(CARDINAL) = {hack.pid}")
                subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", key],
                               check=True, env=env, timeout=60)
                self.assertEqual(hack.ended(), 0)
                self.assertEqual(hack.stop()[1], "")


class Exposure(Case):
    """What another window covered is drawn again once uncovered: the black
    bands of square cells too, which no frame draws."""

    def test_uncovered_bands_are_black_again(self):
        # No background: what the server does not draw keeps what was there.
        window = self.window(background="none")
        hack = self.start(["--window-id", hex(window), "--square-cells", "--speed", "10"])
        left, top, w, h = picture_rules.square_cell_box(RECT[2], RECT[3])
        self.wait_for_fire((RECT[0] + left, RECT[1] + top, w, h), hack=hack)
        band = (RECT[0], RECT[1], RECT[2], top)
        cover = self.probe.window(band, background="ffffff")
        harness.poll(lambda: picture_rules.black_problems(xhack.grab(self.display, band),
                                                    (0, 0, band[2], band[3])),
                     bool, "the covering window shown")
        self.probe.destroy(cover)
        harness.poll(lambda: picture_rules.black_problems(xhack.grab(self.display, band),
                                                    (0, 0, band[2], band[3])),
                     lambda problems: not problems, "the band black again")


class Endings(Case):
    """SIGTERM, SIGINT and SIGHUP end it by that signal once it has let
    everything go, as the daemon expects of its hacks; its window destroyed
    under it ends it with 0; no X error either way."""

    def test_signals_and_a_destroyed_window(self):
        cases = [(name, number) for name, number in
                 (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP))]
        cases.append(("the window destroyed", None))
        for name, number in cases:
            with self.subTest(name):
                window = self.window()
                hack = self.start(["--window-id", hex(window)])
                self.wait_for_fire(RECT, hack=hack)
                if number is None:
                    self.probe.destroy(window)
                else:
                    hack.process.send_signal(number)
                self.assertEqual(hack.ended(), -number if number else 0)
                _, err = hack.stop()
                self.assertEqual(err, "", f"{name}: it said {err!r}")


class CannotRun(Case):
    """What it cannot draw on: exit code 1 and one line saying why, no X
    error before it."""

    def test_each_window_it_cannot_have(self):
        cases = [
            ("no such window", ["--window-id", "0x10"], {}, "cindrel: there is no window 0x10"),
            ("XSCREENSAVER_WINDOW not an id", ["--root"], {"XSCREENSAVER_WINDOW": "0xnope"},
             "cindrel: XSCREENSAVER_WINDOW is not a window's id: '0xnope'"),
            ("no display", ["--display", ":65431"], {}, "cindrel: cannot open display ':65431'"),
        ]
        for name, args, env, said in cases:
            with self.subTest(name):
                hack = self.start(args, env=env)
                self.assertEqual(hack.ended(), 1)
                self.assertEqual(hack.stop()[1], said + "\n")


class Arguments(unittest.TestCase):
    """A bad option or value: one message, the usage line, exit code 2,
    nothing on standard output, no window. The help and the version."""

    BAD = [
        ["--bogus"], ["-bogus"], ["fire"], ["--speed"], ["--speed", "9"], ["--speed", "241"],
        ["--speed", "6O"], ["--speed=-20"], ["--flame-height", "0"], ["--flame-height", "6"],
        ["--palette", "red"], ["--palette", "5"], ["--palette=Fire"], ["--smooth=2"],
        ["--fps=yes"], ["--window-id", "0"], ["--window-id", "0xZZ"], ["--window-id", "window"],
        ["--seed", "-1"], ["--seed", "4294967296"], ["--seed", "1e3"], ["--root", "--bogus"],
        ["--window-id"], ["--visual"], ["--display"], ["--palette", ""], ["--speed", "060x"],
        ["---speed", "60"], ["-"], ["--"], ["--visual", "banana"], ["--visual", "0x"],
    ]

    def run_hack(self, args):
        # No display at all: a bad argument must be told before one is opened.
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        return subprocess.run([ARGS.hack, *args], capture_output=True, text=True, env=env,
                              timeout=60)

    def test_bad_options_and_values(self):
        for args in self.BAD:
            with self.subTest(args=args):
                result = self.run_hack(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                # One message, then the usage: its first line "usage: cindrel",
                # any further ones indented under it.
                lines = result.stderr.splitlines()
                self.assertGreaterEqual(len(lines), 2, result.stderr)
                self.assertTrue(lines[0].startswith("cindrel: "), lines[0])
                self.assertTrue(lines[1].startswith("usage: cindrel "), lines[1])
                self.assertTrue(all(line.startswith("  ") for line in lines[2:]), result.stderr)

    def test_help_lists_every_setting_with_its_range(self):
        result = self.run_hack(["--help"])
        self.assertEqual(result.returncode, 0)
        # Each option's entry: its line and the lines its text wraps onto.
        entries, entry = [], None
        for l in result.stdout.splitlines():
            if l.strip().startswith("--"):
                entry = [l.strip()]
                entries.append(entry)
            elif entry is not None and l.startswith("      "):
                entry.append(l.strip())
            else:
                entry = None
        entries = [" ".join(e) for e in entries]
        for row in settings_table.load(ARGS.table):
            line = next((l for l in entries if l.startswith(f"--{row.option}")), None)
            self.assertIsNotNone(line, row.option)
            if row.kind == "number":
                self.assertIn(f"{row.lowest}..{row.highest} (default: {row.default})", line)
            if row.kind == "choice":
                self.assertIn(", ".join(row.keys), line)
        for option in ("--root", "--window", "--window-id", "--install", "--visual", "--mono",
                       "--pair", "--seed"):
            self.assertIn(option, result.stdout)

    def test_each_way_of_asking_for_help(self):
        expected = self.run_hack(["--help"]).stdout
        for args in (["-h"], ["-help"], ["--root", "-h"]):
            with self.subTest(args=args):
                result = self.run_hack(args)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, expected, ""))

    def test_version(self):
        result = self.run_hack(["--version"])
        self.assertEqual((result.returncode, result.stdout), (0, f"cindrel {ARGS.version}\n"))

    def test_daemons_options_accepted(self):
        """The options the daemon may pass run the fire; the run is ended by
        its window's going."""
        args = ["--install", "--visual", "default", "-mono", "--pair", "-fps"]
        display = servers["shm"].screen(0)
        probe = xhack.Probe(ARGS.probe, display)
        try:
            window = probe.window(RECT)
            hack = xhack.Hack(ARGS.hack, ["--window-id", hex(window), *args], display)
            harness.poll(lambda: lit(xhack.grab(display, RECT)), bool, "the fire drawn")
            probe.destroy(window)
            self.assertEqual(hack.ended(), 0)
        finally:
            probe.close()


def gray(colour):
    """A colour's brightness as a gray (ITU-R BT.601's weights, rounded)."""
    r, g, b = colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF
    y = (299 * r + 587 * g + 114 * b + 500) // 1000
    return y << 16 | y << 8 | y


def kept(rows, mask):
    """The rows with only the bits a screen keeps of each colour."""
    pattern = bytes([mask >> 16 & 0xFF, mask >> 8 & 0xFF, mask & 0xFF])
    return [bytes(b & m for b, m in zip(row, pattern * (len(row) // 3))) for row in rows]


class Visuals(Case):
    """TrueColor at every depth a screen offers (32, 30, 24, 16, 15), the
    8-bit visuals with a colormap (PseudoColor's colours allocated, shared
    in a full colormap or on a colormap of its own for its own window;
    GrayScale and StaticGray by brightness; StaticColor's nearest), --mono
    and --visual; DirectColor one clear message and exit code 1; the same
    fire over plain XPutImage."""

    def test_depth_32_window(self):
        window = self.window(depth=32)
        hack = self.start(["--window-id", hex(window)])
        self.wait_for_fire(RECT, hack=hack)

    def test_every_depth_of_screen(self):
        def ten_bits(colour):
            """The 10-bit channels nearest the colour's, as import reads
            them back (rounded down to 8 bits)."""
            return sum(round((colour >> s & 0xFF) * 1023 / 255) * 255 // 1023 << s
                       for s in (16, 8, 0))
        # Fewer bits than 8 a channel: the screen keeps each one's top bits.
        cases = [
            ("depth 16, 5-6-5", servers["shm"].screen(1), 0xF8FCF8, lambda c: c & 0xF8FCF8),
            ("depth 15, 5-5-5", servers["shm"].screen(2), 0xF8F8F8, lambda c: c & 0xF8F8F8),
            ("depth 30, 10 bits a channel", servers["shm"].screen(3), 0xFFFFFF, ten_bits),
            ("depth 8, PseudoColor", servers["plain"].screen(1), 0xFFFFFF, lambda c: c),
        ]
        for name, display, mask, shown in cases:
            with self.subTest(name):
                colours = {shown(c) for c in self.colours}
                hack = self.start(["-root"], display=display)
                self.wait_for_fire((0, 0, *SCREEN), display=display, hack=hack, problems=lambda rows:
                                   picture_rules.fire_image_problems(kept(rows, mask), *SCREEN,
                                                                     colours))
                self.terminate(hack)

    def test_colormap_classes(self):
        """The 8-bit screen's other visuals, on windows with colormaps of
        their own, read through them."""
        display = servers["plain"].screen(1)
        probe = xhack.Probe(ARGS.probe, display)
        self.addCleanup(probe.close)
        grays = {gray(c) for c in self.colours}
        rect = (0, 0, RECT[2], RECT[3])
        for visual_class, colours in (("GrayScale", lambda w: grays),
                                      ("StaticGray", lambda w: grays),
                                      ("StaticColor", lambda w: set(probe.cells(w)))):
            with self.subTest(visual_class):
                window = self.window(depth=8, probe=probe, visual_class=visual_class)
                hack = self.start(["--window-id", hex(window)], display=display)
                allowed = colours(window)
                self.wait_for_fire(rect, display=display, window=window, hack=hack,
                                   problems=lambda rows: picture_rules.fire_image_problems(
                                       rows, *rect[2:], allowed))
                self.terminate(hack)

    def test_full_colormap(self):
        """Another client holds all but a few cells: on the root the fire
        takes what it can and shares the nearest of the rest; its own
        window takes a colormap of its own, with every colour exact."""
        display = servers["plain"].screen(1)
        holder = xhack.Probe(ARGS.probe, display)
        holder.fill(8)
        root = xhack.root_window(display)
        hack = self.start(["-root"], display=display)
        # The colormap's colours as they are once the hack has taken its few.
        rows = self.wait_for_fire((0, 0, *SCREEN), display=display, hack=hack, problems=lambda rows:
                                  picture_rules.fire_image_problems(rows, *SCREEN,
                                                                    set(holder.cells(root))))
        shown = {harness.rgb(row, x) for row in rows for x in range(SCREEN[0])}
        self.assertLess(len(shown & self.colours), len(self.colours), "every colour allocated")
        self.terminate(hack)
        self.assertEqual(hack.stop()[1], "")

        def colormap(window):
            out = subprocess.run(["xwininfo", "-display", display, "-id", str(window)],
                                 capture_output=True, text=True, check=True, timeout=60).stdout
            return re.search(r"Colormap: (0x[0-9a-f]+)", out)[1]
        # Its own window, on a colormap of its own: in the full colormap
        # because it must, with --install once the colormap has room.
        for args, full in ((["--window"], True), (["--window", "--install"], False)):
            with self.subTest(args=args):
                if not full:
                    holder.close()
                hack = self.start(args, display=display)
                window = xhack.named_window(display, "Cindrel")
                rect = (0, 0, *xhack.window_rect(display, window)[2:])
                self.wait_for_fire(rect, display=display, window=window, hack=hack)
                self.assertNotEqual(colormap(window), colormap(root))
                self.terminate(hack)
                self.assertEqual(hack.stop()[1], "")

    def test_mono_and_visual_names(self):
        """--mono and --visual mono show the brightness on any visual;
        --visual names its own window's, or is refused for one the screen
        has not."""
        grays = {gray(c) for c in self.colours}
        for args in (["--mono"], ["--visual", "mono"], ["--visual", "gray"]):
            with self.subTest(args=args):
                window = self.window()
                hack = self.start(["--window-id", hex(window), *args])
                self.wait_for_fire(RECT, colours=grays, hack=hack)
                self.terminate(hack)
        display = servers["plain"].screen(1)
        for args, colours in ((["--visual", "GrayScale"], grays), (["--visual", "grey"], grays),
                              (["--visual", "best"], self.colours),
                              (["--visual", "PseudoColor"], self.colours)):
            with self.subTest(args=args):
                hack = self.start(["--window", *args], display=display)
                window = xhack.named_window(display, "Cindrel")
                rect = (0, 0, *xhack.window_rect(display, window)[2:])
                self.wait_for_fire(rect, colours=colours, display=display, window=window,
                                   hack=hack)
                self.terminate(hack)
        hack = self.start(["--window", "--visual", "0x1ffffff"], display=display)
        self.assertEqual(hack.ended(), 1)
        self.assertEqual(hack.stop()[1], "cindrel: the screen has no visual 0x1ffffff\n")

    def test_unsupported_visual(self):
        window = self.window(visual_class="DirectColor")
        hack = self.start(["--window-id", hex(window)])
        self.assertEqual(hack.ended(), 1)
        _, err = hack.stop()
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn("DirectColor at depth 24", err)
        self.assertIn("TrueColor", err)

    def test_without_mit_shm(self):
        display = servers["plain"].screen(0)
        probe = xhack.Probe(ARGS.probe, display)
        self.addCleanup(probe.close)
        window = self.window(probe=probe)
        hack = self.start(["--window-id", hex(window), "--square-cells"], display=display)
        box = picture_rules.square_cell_box(RECT[2], RECT[3])
        self.wait_for_fire((RECT[0] + box[0], RECT[1] + box[1], box[2], box[3]), display=display,
                           hack=hack)
        probe.resize(window, 200, 300)
        box = picture_rules.square_cell_box(200, 300)
        self.wait_for_fire((RECT[0] + box[0], RECT[1] + box[1], box[2], box[3]), display=display,
                           hack=hack)


class Settings(Case):
    """Each setting as it shows on the screen."""

    def run_in_window(self, args, check, rect=RECT):
        window = self.window(rect)
        hack = self.start(["--window-id", hex(window), "--seed", "11", *args])
        rows = self.wait_for_fire(rect, problems=check, hack=hack)
        self.terminate(hack)
        return rows

    def test_palettes(self):
        table = {row.option: row for row in settings_table.load(ARGS.table)}["palette"]
        for index, key in enumerate(table.keys):
            with self.subTest(key):
                colours = fire_colours(self.probe, index)
                if index:
                    self.assertNotEqual(colours, self.colours)
                self.run_in_window(["--palette", key], lambda rows: picture_rules.fire_image_problems(
                    rows, RECT[2], RECT[3], colours))

    def test_lower_flames(self):
        def flame_height(rows):
            """Rows from the bottom up to the highest with a fifth of it lit."""
            for y, row in enumerate(rows):
                if sum(1 for x in range(RECT[2]) if harness.rgb(row, x)) * 5 >= RECT[2]:
                    return RECT[3] - y
            return 0
        heights = {}
        for flames in (5, 1):
            window = self.window()
            hack = self.start(["--window-id", hex(window), "--seed", "11", "--checksum",
                               "--flame-height", str(flames)])
            # Past the start, the fire at its height; the hack then waits on
            # its unread output with the last frame on the screen.
            hack.checksum_lines(300)
            rows = self.wait_for_fire(RECT, hack=hack)
            heights[flames] = flame_height(rows)
            hack.stop()
            self.probe.destroy(window)
        # At 1 the flames reach about half as high as at 5.
        self.assertGreater(heights[5], 1.5 * heights[1], heights)

    def test_square_cells(self):
        width, height = RECT[2], RECT[3]
        left, top, w, h = picture_rules.square_cell_box(width, height)

        def check(rows):
            return (picture_rules.black_problems(rows, (0, 0, width, top)) +
                    picture_rules.fire_image_problems(rows, w, h, self.colours, origin=(left, top)))
        self.run_in_window(["--square-cells"], check)
        # Wider than 2:1: black bands at the sides.
        wide = (RECT[0], RECT[1], 500, 150)
        left, top, w, h = picture_rules.square_cell_box(500, 150)
        self.run_in_window(["--square-cells"], lambda rows: (
            picture_rules.black_problems(rows, (0, 0, left, 150)) +
            picture_rules.black_problems(rows, (left + w, 0, 500, 150)) +
            picture_rules.fire_image_problems(rows, w, h, self.colours, origin=(left, top))), wide)

    def test_smooth(self):
        rows = self.run_in_window(["--smooth"], lambda rows: picture_rules.smooth_image_problems(
            rows, RECT[2], RECT[3]))
        between = {harness.rgb(row, x) for row in rows for x in range(RECT[2])} - self.colours
        self.assertGreater(len(between), 500, "smooth shows few colours between the palette's")

    def test_frame_rate_text(self):
        def white_text(rows):
            found = sum(1 for row in rows[8:30] for x in range(8, 80) if harness.rgb(row, x) == 0xFFFFFF)
            return [] if found > 20 else [f"{found} white pixels in the corner"]
        rows = self.run_in_window(["--fps"], white_text)
        # Without it the corner, cold in every frame, shows no white.
        plain = self.run_in_window([], lambda rows: picture_rules.fire_image_problems(
            rows, RECT[2], RECT[3], self.colours))
        self.assertTrue(white_text(plain))

        def text_box(rows):
            """(left, top, height) of the white in the corner."""
            white = [(x, y) for y, row in enumerate(rows[:80]) for x in range(160)
                     if harness.rgb(row, x) == 0xFFFFFF]
            ys = [y for _, y in white]
            return min(x for x, _ in white), min(ys), max(ys) + 1 - min(ys)
        # At twice the dots per inch, twice the margin and the font.
        display = servers["plain"].screen(0)
        probe = xhack.Probe(ARGS.probe, display)
        self.addCleanup(probe.close)
        window = self.window(probe=probe)
        hack = self.start(["--window-id", hex(window), "--fps"], display=display)
        big = self.wait_for_fire(RECT, display=display, hack=hack, problems=lambda rows: (
            [] if sum(1 for row in rows[16:60] for x in range(16, 160)
                      if harness.rgb(row, x) == 0xFFFFFF) > 80 else ["no big text yet"]))
        self.terminate(hack)
        (left, top, height), (big_left, big_top, big_height) = text_box(rows), text_box(big)
        self.assertEqual((big_left >= 2 * left - 1, big_top >= 2 * top - 2), (True, True),
                         (text_box(rows), text_box(big)))
        self.assertGreaterEqual(big_height, 1.6 * height, (text_box(rows), text_box(big)))

    def test_the_rate_reads_the_presents_a_second(self):
        # The rate meter's reading: 25 at Speed 25, where frames counted in
        # half a second and doubled read 24 and 26 in turn. The text is
        # drawn in the fixed font of RATE_POINTS (8) at the server's dots
        # per inch, as the hack picks it.
        want = white_shape(self.probe.text((8 * DPI + 36) // 72, "25 FPS"))
        self.assertGreater(len(want), 20)

        def reads(rows):
            corner = [[harness.rgb(row, x) == 0xFFFFFF for x in range(120)] for row in rows[:40]]
            found = white_shape(corner)
            return [] if found == want else [f"the corner does not read 25 FPS ({len(found)} white)"]
        self.run_in_window(["--fps", "--speed", "25"], reads)

    def test_speed(self):
        steps = {}
        for speed in (10, 240):
            window = self.window()
            hack = self.start(["--window-id", hex(window), "--speed", str(speed), "--checksum"])
            hack.checksum_lines(1)
            steps[speed] = hack.steps_within(2.0)
            hack.stop()
        self.assertGreater(steps[240], 4 * steps[10], steps)


class Frames(Case):
    """The engine's frames in the hack are firerender's for the same seed,
    whatever the look but the flame height."""

    def test_checksums_equal_firerender(self):
        count = 200
        expected = subprocess.run([ARGS.firerender, "--seed", "77", "--frames", str(count),
                                   "--checksum"], capture_output=True, text=True, check=True,
                                  timeout=60).stdout.splitlines()
        for look in ([], ["--fast"], ["--smooth", "--palette", "green", "--square-cells", "--speed", "240"]):
            with self.subTest(look=look):
                window = self.window()
                hack = self.start(["--window-id", hex(window), "--seed", "77", "--checksum", *look])
                self.assertEqual(hack.checksum_lines(count), expected)


class Resources(Case):
    """Memory and X resources stay flat over 1,000 resizes; a window far
    larger than the screen costs what the screen shows of it, and SIGTERM
    ends it at once whatever it draws."""

    def test_huge_smooth_window(self):
        # The largest window X makes, the middle of its bottom on the
        # screen, where the fire is hot.
        width, height = SCREEN
        for look in (["--smooth"], []):
            with self.subTest(look=look):
                window = self.window(((width - 32767) // 2, height - 32767, 32767, 32767))
                hack = self.start(["--window-id", hex(window), *look])
                harness.poll(lambda: lit(xhack.grab(self.display, (0, 0, width, height))),
                             lambda count: count > width * height // 4, "the fire's bottom shown")
                rss = harness.proc_memory(hack.pid)["VmRSS"]
                self.assertLess(rss, 128 << 20, f"{rss} bytes for a 32767x32767 window")
                self.terminate(hack)
                self.probe.destroy(window)

    def test_thousand_resizes(self):
        # Flat out, one step a frame: a frame drawn after each resize shows
        # in the steps it prints.
        # Under AddressSanitizer freed memory waits in a quarantine, which
        # would read as growth here; its leak check at the end still runs.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        hack = self.start(["--window", "--fast", "--checksum"], env={"ASAN_OPTIONS": asan})
        window = xhack.named_window(self.display, "Cindrel")
        self.wait_for_fire(xhack.window_rect(self.display, window), hack=hack)
        sizes = [(640, 480), (123, 77), (400, 300), (1, 1), (639, 479)]

        def resize_through(rounds):
            for n in range(rounds):
                self.probe.resize(window, *sizes[n % len(sizes)])
                hack.fresh_steps(3)
            self.probe.resize(window, 400, 300)
            harness.poll(lambda: lit(xhack.grab(self.display, (0, 0, 400, 300))), bool,
                         "the fire after the resizes")

        def state():
            memory = harness.proc_memory(hack.pid)
            with open("/proc/sysvipc/shm") as f:  # key shmid perms size cpid ...
                segments = sum(1 for line in f if line.split()[4:5] == [str(hack.pid)])
            return memory["VmRSS"], self.probe.resources(window), segments
        resize_through(50)  # warm-up: every size's allocation made once
        rss, resources, segments = state()
        resize_through(1000)
        rss_after, resources_after, segments_after = state()
        self.assertEqual(resources_after, resources)
        self.assertEqual((segments, segments_after), (1, 1), "shared images held")
        self.assertLess(rss_after - rss, 1 << 20, f"{rss} -> {rss_after} bytes")
        self.terminate(hack)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hack", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--firerender", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--display-base", type=int, default=700)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
