"""End-to-end checks of the screen saver, Cindrel.scr, run for real under
Wine on an X display: started with the command lines Windows gives a screen
saver, worked from outside by e2e_driver.exe (real pointer and keyboard
input, window messages, a host window for the preview), and what reaches the
screen read back from the X server with ImageMagick's `import`.

usage: test_saver.py --saver SCR --driver EXE [--wine RUNNER] [unittest options]
       test_saver.py --saver SCR --driver EXE [--wine RUNNER] --two-monitors PREFIX
                     --wine-prefix-tool SCRIPT [--wine-arch ARCH] [unittest options]

WINEPREFIX and DISPLAY come from the environment. With --two-monitors the
suite runs only the two-monitor case, on an Xvfb of its own with two heads
and in a Wine prefix of its own (PREFIX, made on first use), so that nothing
it sets reaches the other tests. Every wait is a poll with a generous
deadline; nothing here depends on how fast the machine is.
"""
import os
import subprocess
import sys
import unittest

import harness
from harness import FIRE_HEIGHT, fire_image_problems, grab, poll, to_windows_path, wine_processes

ARGS = None

SAVER_CLASS = "WindowsScreenSaverClass"
SC_SCREENSAVE = 0xF140
IDOK, IDCANCEL = 1, 2
IDC_MATCH_DISPLAY, IDC_FASTEST, IDC_SHOW_RATE = 101, 102, 103
SETTINGS_KEY = r"HKCU\Software\Cindrel\Screen Saver"


def wine_reg(*args):
    subprocess.run([ARGS.wine, "reg", *args], check=True, capture_output=True, timeout=120)


def clear_settings():
    # Fails when there is nothing to delete, which is as good.
    subprocess.run([ARGS.wine, "reg", "delete", SETTINGS_KEY, "/f"], capture_output=True,
                   timeout=120)


def stored_settings():
    """The saver's values as `reg query` lists them: name -> (type, data)."""
    result = subprocess.run([ARGS.wine, "reg", "query", SETTINGS_KEY], capture_output=True,
                            text=True, timeout=120)
    values = {}
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[1].startswith("REG_"):
            values[words[0]] = (words[1], words[2])
    return values


class SaverTestCase(unittest.TestCase):
    """A driver per test; the saver it starts is ended with the driver, by
    the driver or, when the driver has to be killed, by the harness."""

    def setUp(self):
        # Every case starts from the defaults; a case that stores settings
        # leaves none behind.
        clear_settings()
        self.addCleanup(clear_settings)
        # A saver of an earlier case may still be on its way out; while it
        # lives, a new one would rightly end at once.
        poll(lambda: wine_processes(ARGS.saver), lambda found: not found,
             "no screen saver left running")
        self.driver = self.new_driver()
        self.addCleanup(self.driver.shutdown)
        self.fire_colours = self.driver.fire_colours()

    def new_driver(self):
        return harness.Driver(ARGS.wine, ARGS.driver, ARGS.saver)

    def spawn(self, arguments):
        self.driver.cmd(f"spawn {to_windows_path(ARGS.saver)} {arguments}".rstrip())

    def start_full_screen(self, arguments="/s"):
        self.spawn(arguments)
        self.driver.cmd(f"find {SAVER_CLASS}")

    def monitor_layout(self):
        """Virtual screen rectangle, and each monitor's."""
        words = [int(w) for w in self.driver.cmd("screen").split()]
        count = words[4]
        monitors = [tuple(words[5 + 4 * i:9 + 4 * i]) for i in range(count)]
        return tuple(words[:4]), monitors

    def assert_running_after_a_second(self):
        # Something that must not end the saver is given a second to do so.
        self.assertEqual(self.driver.reply("wait 1000"), "err the program is still running")


class FullScreen(SaverTestCase):
    def test_covers_the_virtual_screen_topmost_without_a_pointer(self):
        self.start_full_screen()
        virtual, _ = self.monitor_layout()
        self.assertEqual(self.driver.ints("windowrect"), virtual)
        self.assertEqual(self.driver.cmd("topmost"), "1")
        poll(lambda: self.driver.cmd("foreground"), lambda f: f == f"{SAVER_CLASS} Cindrel",
             "the saver is the foreground window")
        self.assertEqual(self.driver.cmd("cursor").split()[0], "0", "the pointer is shown")

    def test_each_monitor_shows_the_scaled_frame_on_the_x_screen(self):
        self.start_full_screen()
        virtual, monitors = self.monitor_layout()
        for monitor in monitors:
            with self.subTest(monitor=monitor):
                width, height = monitor[2] - monitor[0], monitor[3] - monitor[1]
                problems = poll(lambda: fire_image_problems(grab(monitor), width, height,
                                                            self.fire_colours),
                                lambda found: not found, "the fire on the X screen")
                self.assertEqual(problems, [])

    def test_a_jiggle_keeps_it(self):
        self.start_full_screen()
        x, y = self.driver.ints("pointer")
        for dx, dy in ((2, 0), (2, 2), (-2, -2), (0, 2)):
            self.driver.cmd(f"pointer {x + dx} {y + dy}")
        self.assert_running_after_a_second()

    def test_input_ends_it_with_0(self):
        def long_move():
            x, y = self.driver.ints("pointer")
            self.driver.cmd(f"pointer {x + 60} {y + 40}")

        def switch_away():
            poll(lambda: self.driver.cmd("foreground"), lambda f: f.startswith(SAVER_CLASS),
                 "the saver is the foreground window")
            self.assertEqual(self.driver.cmd("host-focus"), "1")

        cases = [
            ("another window activated", "/s", switch_away),
            ("a long pointer move", "/s", long_move),
            ("a key", "-S", lambda: self.driver.cmd("key a")),
            ("a click", "/S", lambda: self.driver.cmd("click")),
        ]
        for what, arguments, act in cases:
            with self.subTest(what, arguments=arguments):
                self.driver.shutdown()
                self.driver = self.new_driver()
                # A window of the driver's own to switch to, made before the
                # saver starts so that making it changes nothing.
                self.driver.cmd("host 100 100")
                self.start_full_screen(arguments)
                act()
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_a_second_one_ends_at_once_and_leaves_the_first(self):
        self.start_full_screen()
        second = self.new_driver()
        self.addCleanup(second.shutdown)
        second.cmd(f"spawn {to_windows_path(ARGS.saver)} /s")
        self.assertEqual(second.cmd("watch 30000", timeout=120), "0 0",
                         "exit code and windows shown")
        self.assertEqual(self.driver.cmd("alive"), "1")
        self.assertEqual(self.driver.cmd("topmost"), "1")

    def test_refuses_to_start_a_screen_saver(self):
        # Wine's own handling of the request shows nothing; what is seen is
        # that the saver answers it and goes on.
        self.start_full_screen()
        self.assertEqual(self.driver.cmd(f"syscommand {SC_SCREENSAVE}"), "0")
        self.assert_running_after_a_second()
        self.assertEqual(self.driver.ints("windowrect"), self.monitor_layout()[0])


class Preview(SaverTestCase):
    def preview(self):
        return self.driver.ints("preview")

    def test_fills_the_host_follows_it_and_ends_with_it(self):
        forms = ["/p {}", "/P:{}", "-l {}"]
        for form in forms:
            with self.subTest(form):
                self.driver.shutdown()
                self.driver = self.new_driver()
                host = self.driver.cmd("host 320 240")
                self.spawn(form.format(host))
                # The window is made, then shown: on a busy machine a read
                # can come between the two.
                poll(self.preview, lambda p: p == (1, 1, 1, 0, 0, 320, 240, 320, 240),
                     "one visible child of the saver's, filling the host")
                self.assertEqual(self.driver.ints("host-resize 400 150"), (400, 150))
                poll(self.preview, lambda p: p == (1, 1, 1, 0, 0, 400, 150, 400, 150),
                     "the preview follows the host's size")
                self.driver.cmd("host-close")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_takes_no_input(self):
        host = self.driver.cmd("host 320 240")
        self.spawn(f"/p {host}")
        poll(self.preview, lambda p: p[0] > 0, "the preview window appears")
        # The host's client area starts near (40, 40) on the screen.
        self.driver.cmd("pointer 150 150")
        self.driver.cmd("click")
        self.driver.cmd("pointer 250 200")
        self.assert_running_after_a_second()
        self.assertEqual(self.preview()[:3], (1, 1, 1))


class Settings(SaverTestCase):
    def open_settings(self, arguments=""):
        self.spawn(arguments)
        self.driver.cmd("find #32770")

    def controls(self):
        found = {}
        for entry in self.driver.cmd("controls").split("|"):
            name, ident, checked, visible, text = (entry.split(" ", 4) + [""])[:5]
            found[text] = (name, int(ident), int(checked), int(visible))
        return found

    def shown(self):
        c = self.controls()
        return (c["&Match the display"][2], c["As &fast as possible"][2],
                c["&Show frame rate"][2])

    def test_dialog_and_its_controls(self):
        self.open_settings()
        self.assertEqual(self.driver.cmd("title"), "Cindrel Settings")
        self.assertEqual(self.driver.cmd("owner"), "none")
        controls = self.controls()
        expected = {
            "Frame rate": ("Button", None),
            "&Match the display": ("Button", IDC_MATCH_DISPLAY),
            "As &fast as possible": ("Button", IDC_FASTEST),
            "&Show frame rate": ("Button", IDC_SHOW_RATE),
            "OK": ("Button", IDOK),
            "Cancel": ("Button", IDCANCEL),
        }
        for text, (name, ident) in expected.items():
            with self.subTest(text):
                self.assertIn(text, controls)
                self.assertEqual(controls[text][0], name)
                if ident is not None:
                    self.assertEqual(controls[text][1], ident)
                self.assertEqual(controls[text][3], 1, "visible")
        self.assertEqual(self.shown(), (1, 0, 0), "the defaults: match the display, no rate")
        self.driver.cmd(f"press {IDCANCEL}")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_ok_stores_cancel_does_not_and_the_next_shows_what_was_stored(self):
        self.open_settings("/c")
        self.driver.cmd(f"press {IDC_FASTEST}")
        self.driver.cmd(f"press {IDC_SHOW_RATE}")
        poll(self.shown, lambda s: s == (0, 1, 1), "the clicks reach the dialog")
        self.driver.cmd(f"press {IDOK}")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        stored = {"FrameRate": ("REG_DWORD", "0x1"), "ShowFrameRate": ("REG_DWORD", "0x1")}
        self.assertEqual(stored_settings(), stored)

        self.open_settings("/C")
        self.assertEqual(self.shown(), (0, 1, 1))
        self.driver.cmd(f"press {IDC_MATCH_DISPLAY}")
        self.driver.cmd(f"press {IDC_SHOW_RATE}")
        poll(self.shown, lambda s: s == (1, 0, 0), "the clicks reach the dialog")
        self.driver.cmd(f"press {IDCANCEL}")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(stored_settings(), stored)

        self.open_settings()
        self.assertEqual(self.shown(), (0, 1, 1))

    def test_owned_by_the_window_given(self):
        host = self.driver.cmd("host 200 100")
        self.open_settings(f"/c:{host}")
        self.assertEqual(self.driver.cmd("owner"), "host")

    def test_a_key_that_cannot_be_written_gives_one_message(self):
        # Under a volatile key no lasting one can be made.
        subprocess.run([ARGS.wine, "reg", "delete", r"HKCU\Software\Cindrel", "/f"],
                       capture_output=True, timeout=120)
        self.addCleanup(subprocess.run, [ARGS.wine, "reg", "delete", r"HKCU\Software\Cindrel",
                                         "/f"], capture_output=True, timeout=120)
        self.driver.cmd(r"volatile-key Software\Cindrel")
        self.open_settings()
        self.driver.cmd(f"press {IDOK}")
        self.assertEqual(self.driver.cmd("msgbox Cindrel"),
                         "other The screen saver's settings could not be saved.")
        self.driver.cmd("msgbox-ok")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(stored_settings(), {})

    def test_bad_values_read_as_the_defaults_and_the_saver_runs(self):
        cases = [
            ("FrameRate", "REG_SZ", "1"),
            ("FrameRate", "REG_DWORD", "7"),
            ("ShowFrameRate", "REG_BINARY", "01000000"),
            ("ShowFrameRate", "REG_DWORD", "4294967295"),
        ]
        for name, kind, data in cases:
            with self.subTest(name=name, kind=kind, data=data):
                self.driver.shutdown()
                self.driver = self.new_driver()
                clear_settings()
                wine_reg("add", SETTINGS_KEY, "/v", name, "/t", kind, "/d", data, "/f")
                self.open_settings()
                self.assertEqual(self.shown(), (1, 0, 0))
                self.driver.cmd(f"press {IDCANCEL}")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
                self.start_full_screen()
                self.driver.cmd("key a")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_the_frame_rate_shows_in_each_monitors_corner(self):
        wine_reg("add", SETTINGS_KEY, "/v", "ShowFrameRate", "/t", "REG_DWORD", "/d", "1", "/f")
        self.start_full_screen()
        _, monitors = self.monitor_layout()

        def text_pixels(monitor):
            # The corner's pixels that are neither fire nor black: the text.
            left, top = monitor[0], monitor[1]
            rows = grab((left, top, left + 120, top + 40))
            return sum(1 for row in rows for i in range(0, len(row), 3)
                       if (row[i] << 16 | row[i + 1] << 8 | row[i + 2]) not in self.fire_colours)

        for monitor in monitors:
            with self.subTest(monitor=monitor):
                poll(lambda: text_pixels(monitor), lambda n: n > 20, "text in the corner")


class BadCommandLines(SaverTestCase):
    def test_each_exits_2_with_no_window(self):
        dead = self.driver.cmd("host 100 100")
        self.driver.cmd("host-close")
        cases = ["/x", "x", "/", "//s", "/sx", "/s extra", "/s 123", "/s:123", "/p", "/p abc",
                 "/p 0", "/p 12x", f"/p {dead}", "/l:", "/c:", "/c abc",
                 "/p 99999999999999999999999"]
        for line in cases:
            with self.subTest(line):
                self.driver.shutdown()
                self.driver = self.new_driver()
                self.spawn(line)
                self.assertEqual(self.driver.cmd("watch 30000", timeout=120), "2 0",
                                 "exit code and windows shown")

    def test_a_exits_0_with_no_window(self):
        for line in ["/a", "/A 12345"]:
            with self.subTest(line):
                self.driver.shutdown()
                self.driver = self.new_driver()
                self.spawn(line)
                self.assertEqual(self.driver.cmd("watch 30000", timeout=120), "0 0")


class TwoMonitors(SaverTestCase):
    """Wine told not to use XRandR on a two-headed Xinerama Xvfb reports two
    monitors, both at the origin: the smaller is drawn over the larger, and
    each shows its own whole scaled frame."""

    def test_every_monitor_gets_its_fire(self):
        virtual, monitors = self.monitor_layout()
        self.assertEqual(len(monitors), 2, monitors)
        self.start_full_screen()
        self.assertEqual(self.driver.ints("windowrect"), virtual)
        monitors.sort(key=lambda m: (m[2] - m[0]) * (m[3] - m[1]))
        small, large = monitors
        self.assertLessEqual(small[2], large[2])
        self.assertLessEqual(small[3], large[3])

        def problems():
            rows = grab(large)
            found = []
            # The smaller monitor's whole frame, where it lies...
            sw, sh = small[2] - small[0], small[3] - small[1]
            found += ["small: " + p for p in fire_image_problems(
                rows, sw, sh, self.fire_colours, (small[0] - large[0], small[1] - large[1]))]
            # ...and below it the larger one's frame rows, which only the
            # larger one's scale explains.
            lw, lh = large[2] - large[0], large[3] - large[1]
            first_row = next(r for r in range(FIRE_HEIGHT)
                             if min(y for y in range(lh) if y * FIRE_HEIGHT // lh == r) >= sh)
            strip = [rows[y] for y in range(lh) if y * FIRE_HEIGHT // lh >= first_row]
            height = len(strip)
            lit = 0
            for y in range(0, height):
                row = strip[y]
                for x in range(lw):
                    rgb = harness.rgb(row, x)
                    if rgb not in self.fire_colours:
                        found.append(f"large: ({x}, {sh + y}) shows {rgb:06x}")
                        break
                    lit += rgb != 0
            if lit < lw * height // 4:
                found.append(f"large: only {lit} lit pixels below the small monitor")
            return found[:10]

        self.assertEqual(poll(problems, lambda p: not p, "both monitors' fire"), [])


def run_two_monitors(rest):
    """The two-monitor case (or the tests named in rest) on its own Xvfb with
    two heads and in its own prefix, the prefix's Wine ended after."""
    with harness.Xvfb((800, 600), (1024, 768)):
        os.environ["WINEPREFIX"] = os.path.abspath(ARGS.two_monitors)
        try:
            subprocess.run([ARGS.wine_prefix_tool, ARGS.two_monitors, *ARGS.wine_arch],
                           check=True, timeout=900)
            wine_reg("add", r"HKCU\Software\Wine\X11 Driver", "/v", "UseXRandR", "/t",
                     "REG_SZ", "/d", "N", "/f")
            program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2,
                                    defaultTest=["TwoMonitors"], exit=False)
            return 0 if program.result.wasSuccessful() else 1
        finally:
            subprocess.run(["wineserver", "-k"], capture_output=True, timeout=120)


def main():
    global ARGS
    parser = harness.argument_parser(__doc__)
    parser.add_argument("--saver", required=True, help="Cindrel.scr")
    parser.add_argument("--two-monitors", metavar="PREFIX",
                        help="run only the two-monitor case, in this Wine prefix")
    parser.add_argument("--wine-prefix-tool", help="the script that makes a Wine prefix")
    parser.add_argument("--wine-arch", nargs="*", default=[], help="win32 or win64 for the tool")
    ARGS, rest = parser.parse_known_args()
    if ARGS.two_monitors:
        sys.exit(run_two_monitors(rest))
    harness.require_display_and_prefix()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, defaultTest=[
        "FullScreen", "Preview", "Settings", "BadCommandLines"])


if __name__ == "__main__":
    main()
