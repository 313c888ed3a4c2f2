"""What the suites that work one of the two programs share, on top of the
harness: the program's options, its status bar and the rate it shows, its
window minimised and restored, the fire as its window DC holds it and as
the X screen shows it, the About box, and ProgramTestCase, which starts the
program for each test.
"""
import re
import subprocess
import unittest

from harness import (FIRE_HEIGHT, FIRE_WIDTH, FIRST_LIT, LAST_LIT, Driver, grab, poll, rgb,
                     to_windows_path)

# A key press that has changed nothing after this long was lost (see
# ProgramTestCase.press) and is made once more.
KEY_LOST_AFTER = 15.0
RATE = re.compile(r"^(\d+) FPS$")


def add_program_arguments(parser):
    """The options of a run that works one of the two programs."""
    parser.add_argument("--program", required=True, help="Cindrel.exe or CindrelMT.exe")
    parser.add_argument("--threaded", action="store_true",
                        help="the program draws on a render thread (CindrelMT)")


class Capture:
    """Fire pixels found in a rectangle: how many, their bounding box
    (inclusive, relative to the rectangle) and a hash of all its pixels."""

    def __init__(self, count, left, top, right, bottom, digest):
        self.count, self.left, self.top, self.right, self.bottom = count, left, top, right, bottom
        self.digest = digest

    def __repr__(self):
        return (f"<{self.count} fire pixels in x {self.left}..{self.right}, "
                f"y {self.top}..{self.bottom}; hash {self.digest}>")


def lit_pixels(rows, lit_colours):
    """The pixels of rows (as grab gives them) whose colour is one of
    lit_colours, as a Capture without a hash."""
    count, xs, ys = 0, [], []
    for y, row in enumerate(rows):
        lit = [x for x in range(len(row) // 3) if rgb(row, x) in lit_colours]
        if lit:
            count += len(lit)
            xs += (lit[0], lit[-1])
            ys.append(y)
    if not count:
        return Capture(0, -1, -1, -1, -1, "-")
    return Capture(count, min(xs), ys[0], max(xs), ys[-1], "-")


# ---- a program's window, through the driver ------------------------------------

def shown_rate(text):
    """The rate in a status bar's text, which must be 'N FPS'."""
    match = RATE.match(text)
    if match is None:
        raise AssertionError(f"status bar text {text!r} is not 'N FPS'")
    return int(match.group(1))


def rate(driver):
    """The rate the status bar shows."""
    return shown_rate(driver.cmd("status"))


def minimise(driver):
    driver.cmd("minimize")
    poll(lambda: driver.cmd("iconic"), lambda v: v == "1", "the window is minimised")
    # The window is iconic a moment before its client area is emptied.
    poll(lambda: driver.ints("client"), lambda s: s == (0, 0),
         "the minimised window has no client area")


def restore(driver, size):
    """Restores a minimised window whose client area was size before."""
    driver.cmd("restore")
    poll(lambda: driver.cmd("iconic"), lambda v: v == "0", "the window is restored")
    poll(lambda: driver.ints("client"), lambda s: s == size, "the client area has its size back")


def capture(driver, rect=None):
    """The fire pixels of the client area, or of rect in it, as the program's
    window DC holds them (read through GDI by the driver)."""
    command = "capture" if rect is None else "capture %d %d %d %d" % tuple(rect)
    words = driver.cmd(command).split()
    return Capture(*map(int, words[:5]), words[5])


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


# ---- a test case that works one program -----------------------------------------

class ProgramTestCase(unittest.TestCase):
    """Each test gets a fresh driver and a freshly started program. A suite
    subclasses it and answers args (its parsed options: program, driver,
    wine, threaded)."""

    lit_colours = None  # the fire's colours but black, read from the driver once

    @property
    def args(self):
        raise NotImplementedError("the suite's subclass gives its options")

    def setUp(self):
        self.start_driver()
        pid, elapsed_ms, first_status = self.driver.cmd(
            "start " + to_windows_path(self.args.program)).split(" ", 2)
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

    def new_driver(self, program=None):
        return Driver(self.args.wine, self.args.driver, program or self.args.program)

    def start_driver(self):
        self.keys_pressed_again = 0
        self.driver = self.new_driver()
        self.addCleanup(self.driver.shutdown)
        if ProgramTestCase.lit_colours is None:
            ProgramTestCase.lit_colours = self.driver.fire_colours() - {0}

    # ---- reading the program -------------------------------------------

    def status(self):
        return self.driver.cmd("status")

    def rate(self):
        """The status bar's rate; the text must always be an even 'N FPS'."""
        value = rate(self.driver)
        self.assertEqual(value % 2, 0, f"status bar shows an odd rate: '{value} FPS'")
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
        return capture(self.driver, rect)

    def image_area(self):
        width, _ = self.client()
        return (0, 0, width, self.status_rect()[1])

    def screen(self, rect):
        """Fire pixels of a screen rectangle as the X server shows it."""
        return lit_pixels(grab(rect), self.lit_colours)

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

    def close_about_box(self, how):
        poll(self.about_box, lambda box: box is None, f"{how} closes the About box")
        poll(lambda: self.driver.cmd("enabled"), lambda e: e == "1",
             "the main window takes input again")

    def minimise_and_restore(self):
        """Minimises the window, then restores it to the size it had."""
        size = self.client()
        minimise(self.driver)
        restore(self.driver, size)

    def close_program(self):
        self.assertEqual(self.driver.cmd("close 60000", timeout=120), "0",
                         "exit code after closing the main window")
