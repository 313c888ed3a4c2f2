"""End-to-end checks of one Cindrel program, run for real under Wine on an X
display: the program is started and worked from outside by e2e_driver.exe
(window messages, GDI reads, keyboard input), and what reaches the screen
is read back from the X server with ImageMagick's `import` (the shared
parts in tests/support: harness.py and programs.py).

usage: test_programs.py --program EXE --driver EXE [--wine RUNNER] [--threaded]
                        [--render-target-build REFUSAL EXE ...] [--no-class EXE]

WINEPREFIX and DISPLAY come from the environment. Every wait is a poll with
a generous deadline; nothing here depends on how fast the machine is.
"""
import os
import random
import sys
import time
import unittest

import harness
import programs
from harness import DEADLINE, poll, to_windows_path
from programs import fire_layout_problems

ARGS = None


class ProgramTestCase(programs.ProgramTestCase):
    """The shared test case, worked with this suite's options."""

    @property
    def args(self):
        return ARGS

    def assert_about_box_stays_open(self, after, by_keys=True):
        # The box's window menu opens only once the box has taken what came
        # before by the same way: Alt+Space after keys, since keys come in
        # order, and a posted SC_KEYMENU after posted messages, which come in
        # order too but may overtake keys. (Alt+Space after a posted message
        # would be unsafe as well as unordered: on a busy machine Wine can
        # lose the Alt, and a Space alone presses OK.)
        self.driver.cmd("key alt+space" if by_keys else "about-windowmenu")
        poll(self.menu_showing, bool, f"the About box's window menu opens after {after}")
        self.assertIsNotNone(self.about_box(), f"{after} closed the About box")
        self.driver.cmd("key escape")
        poll(self.menu_showing, lambda shown: not shown, "Escape closes the window menu")
        self.assertIsNotNone(self.about_box(), f"{after} closed the About box")


SIZES = [(800, 454), (333, 211), None]  # None: back to the size it started with


class Identity(ProgramTestCase):
    def test_class_and_title(self):
        self.assertEqual(self.driver.cmd("class"), "Cindrel")
        self.assertEqual(self.driver.cmd("title"), "Tarvolin!")

    def test_status_bar_starts_at_zero_fps(self):
        elapsed_ms, first = self.first_status
        # The frame-rate timer first fires 500 ms after the window is made:
        # a read made earlier than that after the process started must see
        # the initial text, while a later one cannot tell.
        if elapsed_ms >= 450:
            self.skipTest(f"the first status read came {elapsed_ms} ms after the start")
        self.assertEqual(first, "0 FPS")

    def test_status_bar_shows_an_even_rate_above_zero(self):
        self.wait_rate_above_zero()
        for _ in range(3):
            self.assertGreater(self.wait_next_tick(), 0)


class Layout(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.initial = self.client()
        self.bar_height = self.status_height()
        self.assertGreater(self.bar_height, 0)

    def sizes(self):
        return [size or self.initial for size in SIZES]

    def assert_docked(self, width, height):
        expected = (0, height - self.bar_height, width, height)
        poll(self.status_rect, lambda r: r == expected,
             f"the status bar is docked across the bottom of a {width}x{height} client area")

    def test_status_bar_stays_docked_across_resizes(self):
        self.assert_docked(*self.initial)
        for width, height in self.sizes():
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                self.assert_docked(width, height)

    def test_fire_is_stretched_over_the_image_area(self):
        for width, height in self.sizes():
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                self.assert_docked(width, height)
                image = (0, 0, width, height - self.bar_height)
                poll(lambda: self.capture(image),
                     lambda c: not fire_layout_problems(c, width, height - self.bar_height),
                     f"the fire fills the {width}x{height - self.bar_height} image area")
                # A render thread's frame already under way when the window
                # shrank may reach over the status bar; it must be repainted
                # away, not stay.
                poll(lambda: self.capture((0, height - self.bar_height, width, height)),
                     lambda bar: bar.count == 0, "no fire stays on the status bar")

    def test_no_fire_when_the_client_area_is_shorter_than_the_status_bar(self):
        width, height = 400, self.bar_height - 5
        self.resize(width, height)
        self.assert_docked(width, height)
        # Frames drawn since the resize: the rate has been updated twice.
        self.wait_next_tick()
        self.wait_next_tick()
        for _ in range(5):
            self.assertEqual(self.capture().count, 0)

    def test_fire_reaches_the_x_screen(self):
        """What a person sees: the X server's pixels, not Wine's GDI."""
        for width, height in [self.initial, (480, 300)]:
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                self.assert_docked(width, height)
                left, top, right, bottom = self.driver.ints("clientrect")
                self.assertEqual((right - left, bottom - top), (width, height))
                image_height = height - self.bar_height
                poll(lambda: self.screen((left, top, right, top + image_height)),
                     lambda c: not fire_layout_problems(c, width, image_height),
                     f"the X screen shows the fire over the {width}x{image_height} image area")
                poll(lambda: self.screen((left, top + image_height, right, bottom)),
                     lambda bar: bar.count == 0, "no fire stays on the status bar on screen")


class AboutBox(ProgramTestCase):
    def setUp(self):
        super().setUp()
        # Large enough that the fire shows beside the box.
        self.resize(640, 400)
        self.wait_rate_above_zero()

    def test_opens_at_the_client_origin_and_holds_the_main_window(self):
        box = self.open_about_box()
        left, top, right, bottom, client_x, client_y = box
        # Its template's position (0, 0) places the box's client area at
        # the owner's client origin; the box's frame lies just outside it.
        self.assertEqual((client_x, client_y), (0, 0), f"About box at {box}")
        self.assertLessEqual(left, 0)
        self.assertLessEqual(top, 0)
        self.assertEqual(self.driver.cmd("enabled"), "0", "main window still takes input")
        self.assertEqual(self.driver.cmd("foreground").split(" ", 1), ["#32770", "Cindrel"])

    def test_fire_behind_the_open_box(self):
        box = self.open_about_box()
        _, _, width, image_height = self.image_area()
        beside = (box[2] + 1, 0, width, image_height)
        if ARGS.threaded:
            # The render thread keeps drawing: the rate stays up and the fire moves.
            for _ in range(3):
                self.assertGreater(self.wait_next_tick(), 0)
            first = poll(lambda: self.capture(beside), lambda c: c.count > 0,
                         "fire beside the About box")
            poll(lambda: self.capture(beside),
                 lambda c: c.count > 0 and c.digest != first.digest,
                 "the fire beside the About box moves")
        else:
            # The dialog's modal loop replaces the frame loop: nothing is drawn.
            poll(self.rate, lambda n: n == 0, "the rate falls to 0 while the box is open")
            still = self.capture(beside)
            self.assertGreater(still.count, 0, "the last frame stays beside the box")
            for _ in range(4):
                time.sleep(0.25)
                self.assertEqual(self.capture(beside).digest, still.digest,
                                 "the fire moved while the About box was open")
                self.assertEqual(self.rate(), 0)
        self.assertIsNotNone(self.about_box())

    def test_cancel_paths_leave_it_open(self):
        def window_menu_close():
            self.driver.cmd("key alt+space")
            poll(self.menu_showing, bool, "the box's window menu opens on Alt+Space")
            self.driver.cmd("key c")

        cases = [  # (what, how, by keys)
            ("the Escape key", lambda: self.driver.cmd("key escape"), True),
            ("WM_CLOSE", lambda: self.driver.cmd("about-close"), False),
            ("WM_SYSCOMMAND SC_CLOSE", lambda: self.driver.cmd("about-sysclose"), False),
            ("Close on the box's window menu", window_menu_close, True),
        ]
        self.open_about_box()
        for name, act, by_keys in cases:
            with self.subTest(name):
                act()
                self.assert_about_box_stays_open(after=name, by_keys=by_keys)

    def test_enter_and_ok_close_it_and_the_fire_resumes(self):
        cases = [
            ("the Enter key", lambda: self.driver.cmd("key enter")),
            ("clicking OK", lambda: self.driver.cmd("about-ok")),
        ]
        for name, act in cases:
            with self.subTest(name):
                self.open_about_box()
                if not ARGS.threaded:
                    poll(self.rate, lambda n: n == 0, "the rate falls to 0 while the box is open")
                act()
                self.close_about_box(name)
                self.wait_rate_above_zero("the frame rate comes back above zero")
                self.assertGreater(self.wait_next_tick(), 0)
                _, _, width, image_height = self.image_area()
                poll(lambda: self.capture(self.image_area()),
                     lambda c: not fire_layout_problems(c, width, image_height),
                     "the fire fills the image area again")
        self.close_program()


class Lifecycle(ProgramTestCase):
    def test_minimise_and_restore(self):
        self.resize(400, 260)
        size = self.client()
        programs.minimise(self.driver)
        # Frames are still stepped and counted while nothing can be drawn.
        self.assertGreater(self.wait_next_tick(), 0)
        self.assertEqual(self.driver.cmd("alive"), "1")

        programs.restore(self.driver, size)
        _, _, width, image_height = self.image_area()
        poll(lambda: self.capture(self.image_area()),
             lambda c: not fire_layout_problems(c, width, image_height),
             "the fire is drawn again after the restore")
        left, top, right, _ = self.driver.ints("clientrect")
        poll(lambda: self.screen((left, top, right, top + image_height)),
             lambda c: not fire_layout_problems(c, width, image_height),
             "the X screen shows the fire again after the restore")
        self.assertGreater(self.wait_next_tick(), 0)

    def test_closing_the_main_window_ends_the_process_with_0(self):
        self.wait_rate_above_zero()
        self.close_program()
        self.assertEqual(self.driver.cmd("alive"), "0")


class StartAndStop(ProgramTestCase):
    """Many short runs, each started and closed by the test itself."""

    def setUp(self):
        self.start_driver()

    def start(self):
        self.driver.cmd("start " + to_windows_path(ARGS.program))

    def close(self, what):
        self.assertEqual(self.driver.cmd("close 60000", timeout=120), "0",
                         f"exit code after closing {what}")

    def test_fire_is_on_the_screen_from_the_start(self):
        """The first rate above zero comes half a second after the start; from
        then on the X screen must show the fire, every time (a window DC taken
        before the window was shown once drew nothing, ever)."""
        for run in range(5):
            with self.subTest(run=run):
                self.start()
                poll(self.rate, lambda n: n > 0, "the first rate above zero")
                width, height = self.driver.ints("client")
                top_of_bar = self.driver.ints("statusrect")[1]
                left, top, right, _ = self.driver.ints("clientrect")
                poll(lambda: self.screen((left, top, right, top + top_of_bar)),
                     lambda c: not fire_layout_problems(c, width, top_of_bar),
                     "the X screen shows the fire after the first rate")
                self.close(f"run {run}")

    def test_closing_at_any_moment_ends_with_0(self):
        """25 runs, each closed at a moment picked at random: as soon as the
        window is there, after some frames, or straight after a resize."""
        seed = int(os.environ.get("CINDREL_CYCLE_SEED", time.time_ns() % 1000003))
        rng = random.Random(seed)
        moments = ["at once", "after frames", "while resizing", "after a minimise"]
        for run in range(25):
            moment = rng.choice(moments)
            with self.subTest(run=run, moment=moment, seed=seed):
                self.start()
                if moment == "after frames":
                    time.sleep(rng.uniform(0.0, 1.0))
                elif moment == "while resizing":
                    for _ in range(rng.randint(1, 4)):
                        self.driver.cmd(f"resize {rng.randint(150, 900)} {rng.randint(0, 600)}")
                elif moment == "after a minimise":
                    self.driver.cmd("minimize")
                self.close(f"run {run} {moment} (seed {seed})")


# The test builds whose render target is refused at one step (their
# --render-target-build names), and what it had made by then.
RENDER_TARGET_REFUSALS = [
    ("nobitmap", "the bitmap section refused"),
    ("nowindowdc", "the window DC refused, the bitmap made"),
    ("nomemorydc", "the memory DC refused, the bitmap made"),
    ("noselect", "the bitmap refused by the memory DC, both made"),
]
# What a render target is made of, as the driver's gdikinds names it.
RENDER_TARGET_KINDS = {"41": "memory DCs", "09": "bitmaps"}


class BuildTestCase(unittest.TestCase):
    """A test of one of the program's test builds, each run by a driver of
    its own."""

    def new_driver(self, path):
        return harness.Driver(ARGS.wine, ARGS.driver, path)


class RenderTargetFailure(BuildTestCase):
    """Test builds whose render target is refused: the program says so, holds
    nothing of it while the message shows, and ends with -1 once the message
    is acknowledged. What it holds is compared with a build whose render
    target is refused before it makes anything: the same window and message
    box, and whatever Wine makes for them."""

    def run_to_message(self, path, enough=None):
        """Runs one build through its message; answers the live entries of
        its GDI handle table by kind while the message showed: the first
        read that is enough(kinds) when that is given (failing if none is
        within the deadline), else what the build holds for good."""
        driver = self.new_driver(path)
        try:
            if ARGS.threaded:
                # The render target is made while the window is created, so
                # the message box is owned by the window that is never shown.
                driver.cmd("launch " + to_windows_path(path))
                expected_owner = "main"
            else:
                # The window is shown first; the message box has no owner.
                driver.cmd("start " + to_windows_path(path))
                expected_owner = "none"
            owner, text = driver.cmd("msgbox Error").split(" ", 1)
            self.assertEqual(text, "Could not initialize fire!")
            self.assertEqual(owner, expected_owner)

            def read():
                return {kind: int(n) for kind, n in
                        (word.split(":") for word in driver.cmd("gdikinds").split())}
            if enough is not None:
                kinds = poll(read, enough, f"{os.path.basename(path)} holds no more than the"
                             " build that made nothing", interval=0.5)
            else:
                kinds = self.held_for_good(read)
            driver.cmd("msgbox-ok")
            self.assertEqual(driver.cmd("wait 60000", timeout=120), "-1")
            return kinds
        finally:
            driver.shutdown()

    def held_for_good(self, read):
        """Painting the box makes DCs, memory DCs, regions and bitmaps for a
        moment, and on a busy machine a moment can last seconds (the first
        reads may even come before the box has painted): what is held for
        good is the least of each kind seen in reads half a second apart,
        once three seconds of reads have lowered none."""
        least, steady_since = None, time.monotonic()
        end = steady_since + DEADLINE
        while time.monotonic() - steady_since < 3.0:
            now = read()
            # A kind missing from a read had none then.
            lower = now if least is None else {
                kind: min(n, now[kind]) for kind, n in least.items() if kind in now}
            if lower != least:
                least, steady_since = lower, time.monotonic()
            self.assertLess(time.monotonic(), end,
                            f"the GDI handle table still falls after {DEADLINE:.0f} s: {least}")
            time.sleep(0.5)
        return least

    def test_message_exit_code_and_nothing_left(self):
        """Each refusal must come to hold no more memory DCs and bitmaps than
        the build that made nothing holds for good: a transient object of
        Wine's may be seen in either, a render target's remains never go."""
        builds = dict(ARGS.render_target_build)
        if "nonemade" not in builds:
            self.skipTest("no --render-target-build nonemade given")
        baseline = self.run_to_message(builds["nonemade"])

        def no_more(kinds):
            return all(kinds.get(kind, 0) <= baseline.get(kind, 0) for kind in RENDER_TARGET_KINDS)
        for refusal, what in RENDER_TARGET_REFUSALS:
            with self.subTest(what):
                if refusal not in builds:
                    self.skipTest(f"no --render-target-build {refusal} given")
                kinds = self.run_to_message(builds[refusal], no_more)
                for kind, name in RENDER_TARGET_KINDS.items():
                    self.assertLessEqual(kinds.get(kind, 0), baseline.get(kind, 0),
                                         f"{name} held while the message shows, against "
                                         f"{baseline.get(kind, 0)} where nothing was made")


class WindowClassFailure(BuildTestCase):
    """A test build whose window class cannot be registered: the program
    says it needs Windows NT, and ends with 1, a failure, once that is
    acknowledged."""

    def test_message_and_exit_code(self):
        if not ARGS.no_class:
            self.skipTest("no --no-class build given")
        driver = self.new_driver(ARGS.no_class)
        self.addCleanup(driver.shutdown)
        driver.cmd("launch " + to_windows_path(ARGS.no_class))
        owner, text = driver.cmd("msgbox Cindrel").split(" ", 1)
        self.assertEqual((owner, text), ("none", "This program requires Windows NT!"))
        driver.cmd("msgbox-ok")
        self.assertEqual(driver.cmd("wait 60000", timeout=120), "1")


def main():
    global ARGS
    parser = harness.argument_parser(__doc__)
    programs.add_program_arguments(parser)
    parser.add_argument("--render-target-build", nargs=2, action="append", default=[],
                        metavar=("REFUSAL", "EXE"),
                        help="the program's test build whose render target is refused"
                             " (nobitmap, nowindowdc, nomemorydc, noselect; nonemade: before"
                             " it makes anything)")
    parser.add_argument("--no-class", help="the program's test build whose window class is refused")
    ARGS, rest = parser.parse_known_args()
    harness.require_display_and_prefix()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
