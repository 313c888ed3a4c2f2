"""End-to-end checks of one Cindrel program, run for real under Wine on an X
display: the program is started and worked from outside by e2e_driver.exe
(window messages, GDI reads, keyboard input), and what reaches the screen
is read back from the X server with ImageMagick's `import`.

usage: test_programs.py --program EXE --driver EXE [--wine RUNNER] [--threaded]
                        [--render-target-build REFUSAL EXE ...] [--no-class EXE]

WINEPREFIX and DISPLAY come from the environment. Every wait is a poll with
a generous deadline; nothing here depends on how fast the machine is.
"""
import argparse
import os
import queue
import random
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

ARGS = None

DEADLINE = 45.0  # seconds; a loaded two-core machine may be slow, never this slow
# A key press that has changed nothing after this long was lost (see
# ProgramTestCase.press) and is made once more.
KEY_LOST_AFTER = 15.0
RATE = re.compile(r"^(\d+) FPS$")

# The fire is 200 x 100; columns 0-9 and 190-199 of it are never lit, and
# its heat row is the bottom line of the picture.
FIRE_WIDTH, FIRE_HEIGHT = 200, 100
FIRST_LIT, LAST_LIT = 10, 189


def poll(probe, accept, what, deadline=DEADLINE, interval=0.05):
    """Calls probe until accept(value) holds and returns that value; fails
    with the last value seen once the deadline has passed."""
    end = time.monotonic() + deadline
    while True:
        value = probe()
        if accept(value):
            return value
        if time.monotonic() > end:
            raise AssertionError(f"{what}: still not so after {deadline:.0f} s; last seen {value!r}")
        time.sleep(interval)


def to_windows_path(path):
    # The prefix maps the whole Unix file system as drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_processes(path):
    """The Linux pids of the Windows program at path running in our prefix:
    Wine shows a Windows process under its Windows path."""
    exe = to_windows_path(path).lower().encode()
    prefix = b"WINEPREFIX=" + os.environ.get("WINEPREFIX", "").encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].lower()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if argv0 == exe and prefix in environ:
            found.append(int(pid))
    return found


class Driver:
    """The e2e driver as a child process: one command line out, one reply in."""

    def __init__(self):
        self.proc = subprocess.Popen(
            [ARGS.wine, ARGS.driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.program_path = None

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def reply(self, command, timeout=120):
        """The whole reply line: 'ok ...' or 'err ...'."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"driver gave no answer to {command!r} within {timeout} s")
        if line is None:
            raise AssertionError(f"driver ended while answering {command!r}")
        return line

    def cmd(self, command, timeout=120):
        """The reply's payload after 'ok'; any error fails the test."""
        line = self.reply(command, timeout)
        if line != "ok" and not line.startswith("ok "):
            raise AssertionError(f"{command!r} failed: {line}")
        return line[3:]

    def ints(self, command):
        return tuple(int(word) for word in self.cmd(command).split())

    def shutdown(self):
        try:
            if self.proc.poll() is None:
                self.reply("quit", timeout=30)
        except (AssertionError, OSError):
            pass
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait(timeout=30)
            self._kill_orphaned_program()
        self.proc.stdout.close()

    def _kill_orphaned_program(self):
        """A driver that had to be killed could not end the program it
        started: find that one process (its path, our prefix) and end it."""
        if self.program_path is None:
            return
        for pid in wine_processes(self.program_path):
            os.kill(pid, signal.SIGKILL)


class Capture:
    """Fire pixels found in a rectangle: how many, their bounding box
    (inclusive, relative to the rectangle) and a hash of all its pixels."""

    def __init__(self, count, left, top, right, bottom, digest):
        self.count, self.left, self.top, self.right, self.bottom = count, left, top, right, bottom
        self.digest = digest

    def __repr__(self):
        return (f"<{self.count} fire pixels in x {self.left}..{self.right}, "
                f"y {self.top}..{self.bottom}; hash {self.digest}>")


def fire_layout_problems(capture, width, height):
    """What is wrong with a picture of the image area (width x height) if it
    is not the whole fire stretched over it; empty when all is right."""
    problems = []
    if capture.count < 0.3 * width * height:
        problems.append("fire covers less than 30% of the image area")
        return problems
    # Horizontal: the lit columns, scaled, with a pixel for the stretch's rounding.
    if capture.left < FIRST_LIT * width // FIRE_WIDTH - 1:
        problems.append("fire left of the always-black left margin")
    if capture.left > -(-16 * width // FIRE_WIDTH):
        problems.append("fire does not reach the left side")
    if capture.right > -(-(LAST_LIT + 1) * width // FIRE_WIDTH):
        problems.append("fire right of the always-black right margin")
    if capture.right < 183 * width // FIRE_WIDTH:
        problems.append("fire does not reach the right side")
    # Vertical: the heat row is the bottom line; the flames rise well up.
    if capture.bottom > height - 1:
        problems.append("fire below the image area")
    if capture.bottom < height - 1 - max(2, 2 * height // FIRE_HEIGHT):
        problems.append("fire does not reach the bottom of the image area")
    if capture.top > height // 2:
        problems.append("flames do not rise to the upper half")
    return problems


class ProgramTestCase(unittest.TestCase):
    """Each test gets a fresh driver and a freshly started program."""

    palette = None

    def setUp(self):
        self.start_driver()
        pid, elapsed_ms, first_status = self.driver.cmd(
            "start " + to_windows_path(ARGS.program)).split(" ", 2)
        self.pid = int(pid)
        self.first_status = (int(elapsed_ms), first_status)
        self.park_pointer()

    def park_pointer(self):
        """With no window manager the X focus follows the pointer: a resize
        that moves the window's edge across the pointer moves the focus off
        the program, and Wine then drops keys typed in that moment. Over the
        window's top-left corner, which no resize moves, the pointer keeps
        the focus on the program."""
        left, top = self.driver.ints("windowrect")[:2]
        subprocess.run(["xdotool", "mousemove", str(left + 2), str(top + 2)], check=True,
                       timeout=60)

    def start_driver(self):
        self.keys_pressed_again = 0
        self.driver = Driver()
        self.addCleanup(self.driver.shutdown)
        if ProgramTestCase.palette is None:
            words = self.driver.cmd("palette").split()
            ProgramTestCase.palette = frozenset(int(w, 16) for w in words) - {0}
        self.driver.program_path = ARGS.program

    # ---- reading the program -------------------------------------------

    def status(self):
        return self.driver.cmd("status")

    def rate(self):
        """The status bar's rate; the text must always be an even 'N FPS'."""
        text = self.status()
        match = RATE.match(text)
        self.assertIsNotNone(match, f"status bar text {text!r} is not 'N FPS'")
        value = int(match.group(1))
        self.assertEqual(value % 2, 0, f"status bar shows an odd rate: {text!r}")
        return value

    def wait_rate_above_zero(self, what="the frame rate climbs above zero"):
        return poll(self.rate, lambda n: n > 0, what)

    def wait_next_tick(self):
        """Waits until the status text changes, that is for a timer tick that
        shows a rate other than the one shown now, and returns that rate."""
        before = self.status()
        poll(self.status, lambda text: text != before, "the frame rate is updated")
        return self.rate()

    def status_height(self):
        top, bottom = self.status_rect()[1::2]
        return bottom - top

    def client(self):
        return self.driver.ints("client")

    def status_rect(self):
        return self.driver.ints("statusrect")

    def capture(self, rect=None):
        command = "capture" if rect is None else "capture %d %d %d %d" % tuple(rect)
        words = self.driver.cmd(command).split()
        return Capture(*map(int, words[:5]), words[5])

    def image_area(self):
        width, _ = self.client()
        return (0, 0, width, self.status_rect()[1])

    def screen(self, rect):
        """Fire pixels of a screen rectangle as the X server shows it."""
        left, top, right, bottom = rect
        width, height = right - left, bottom - top
        ppm = subprocess.run(
            ["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}",
             "+repage", "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=120).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        self.assertIsNotNone(header, "import did not write a binary PPM")
        self.assertEqual((int(header[1]), int(header[2]), int(header[3])), (width, height, 255))
        pixels = memoryview(ppm)[header.end():]
        fire = self.palette
        count, xs, ys = 0, [], []
        for y in range(height):
            row = pixels[y * width * 3:(y + 1) * width * 3].tobytes()
            lit = [x for x in range(width)
                   if (row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]) in fire]
            if lit:
                count += len(lit)
                xs += (lit[0], lit[-1])
                ys.append(y)
        if not count:
            return Capture(0, -1, -1, -1, -1, "-")
        return Capture(count, min(xs), ys[0], max(xs), ys[-1], "-")

    # ---- working the program -------------------------------------------

    def resize(self, width, height):
        self.assertEqual(self.driver.ints(f"resize {width} {height}"), (width, height))

    def about_box(self):
        reply = self.driver.cmd("about")
        return None if reply == "none" else tuple(map(int, reply.split()))

    def menu_showing(self):
        return self.driver.cmd("menu") == "1"

    def press(self, keys, probe, accept, what):
        """Presses keys and polls probe until accept(value) holds. Wine can
        lose a key pressed as the X focus moves (an Alt+H arrives as an H
        alone, which does nothing), so a press that has changed nothing after
        KEY_LOST_AFTER seconds is made once more, and counted."""
        self.driver.cmd(f"key {keys}")
        try:
            return poll(probe, accept, what, deadline=KEY_LOST_AFTER)
        except AssertionError:
            self.keys_pressed_again += 1
        self.driver.cmd(f"key {keys}")
        return poll(probe, accept, what + " (pressed twice)")

    def open_about_box(self):
        """Alt+H opens the Help menu, A chooses About."""
        self.press("alt+h", self.menu_showing, bool, "the Help menu opens on Alt+H")
        return self.press("a", self.about_box, lambda box: box is not None,
                          "the About box opens on A")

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

    def close_about_box(self, how):
        poll(self.about_box, lambda box: box is None, f"{how} closes the About box")
        poll(lambda: self.driver.cmd("enabled"), lambda e: e == "1",
             "the main window takes input again")

    def close_program(self):
        self.assertEqual(self.driver.cmd("close 60000", timeout=120), "0",
                         "exit code after closing the main window")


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
        self.driver.cmd("minimize")
        poll(lambda: self.driver.cmd("iconic"), lambda v: v == "1", "the window is minimised")
        # The window is iconic a moment before its client area is emptied.
        poll(self.client, lambda s: s == (0, 0), "the minimised window has no client area")
        # Frames are still stepped and counted while nothing can be drawn.
        self.assertGreater(self.wait_next_tick(), 0)
        self.assertEqual(self.driver.cmd("alive"), "1")

        self.driver.cmd("restore")
        poll(lambda: self.driver.cmd("iconic"), lambda v: v == "0", "the window is restored")
        poll(self.client, lambda s: s == size, "the client area has its size back")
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


class RenderTargetFailure(unittest.TestCase):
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
        driver = Driver()
        driver.program_path = path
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


class WindowClassFailure(unittest.TestCase):
    """A test build whose window class cannot be registered: the program
    says it needs Windows NT, and ends with 1, a failure, once that is
    acknowledged."""

    def test_message_and_exit_code(self):
        if not ARGS.no_class:
            self.skipTest("no --no-class build given")
        driver = Driver()
        driver.program_path = ARGS.no_class
        self.addCleanup(driver.shutdown)
        driver.cmd("launch " + to_windows_path(ARGS.no_class))
        owner, text = driver.cmd("msgbox Cindrel").split(" ", 1)
        self.assertEqual((owner, text), ("none", "This program requires Windows NT!"))
        driver.cmd("msgbox-ok")
        self.assertEqual(driver.cmd("wait 60000", timeout=120), "1")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="Cindrel.exe or CindrelMT.exe")
    parser.add_argument("--driver", required=True, help="e2e_driver.exe")
    parser.add_argument("--wine", default="wine", help="how to run a Windows program")
    parser.add_argument("--threaded", action="store_true",
                        help="the program draws on a render thread (CindrelMT)")
    parser.add_argument("--render-target-build", nargs=2, action="append", default=[],
                        metavar=("REFUSAL", "EXE"),
                        help="the program's test build whose render target is refused"
                             " (nobitmap, nowindowdc, nomemorydc, noselect; nonemade: before"
                             " it makes anything)")
    parser.add_argument("--no-class", help="the program's test build whose window class is refused")
    ARGS, rest = parser.parse_known_args()
    for name in ("DISPLAY", "WINEPREFIX"):
        if not os.environ.get(name):
            sys.exit(f"{name} is not set: run the suite under xvfb-run with a Wine prefix")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
