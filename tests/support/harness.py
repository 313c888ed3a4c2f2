"""What the end-to-end suites, the soak, the package test and the benchmarks
share: the e2e driver's client, polling with a deadline, the X screen read
back through ImageMagick's `import`, the Linux processes of a Wine prefix,
the status bar and the fire's pixels, and the common command-line options.

Nothing here is configured through globals: every function and class takes
what it needs (the Wine runner, the driver, the program) as arguments.
WINEPREFIX and DISPLAY come from the environment, as Wine takes them.
"""
import argparse
import os
import queue
import re
import select
import signal
import subprocess
import sys
import threading
import time
import unittest

DEADLINE = 45.0  # seconds; a loaded two-core machine may be slow, never this slow
# A key press that has changed nothing after this long was lost (see
# ProgramTestCase.press) and is made once more.
KEY_LOST_AFTER = 15.0
RATE = re.compile(r"^(\d+) FPS$")

# The fire is 200 x 100; columns 0-9 and 190-199 of it are never lit, and
# its heat row is the bottom line of the picture.
FIRE_WIDTH, FIRE_HEIGHT = 200, 100
FIRST_LIT, LAST_LIT = 10, 189

TICK = os.sysconf("SC_CLK_TCK")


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


# ---- options -----------------------------------------------------------------

def argument_parser(doc):
    """A parser described by the first line of doc, with the options every
    driven run takes: the driver and how to run a Windows program."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--driver", required=True, help="e2e_driver.exe")
    parser.add_argument("--wine", default="wine", help="how to run a Windows program")
    return parser


def add_program_arguments(parser):
    """The options of a run that works one of the two programs."""
    parser.add_argument("--program", required=True, help="Cindrel.exe or CindrelMT.exe")
    parser.add_argument("--threaded", action="store_true",
                        help="the program draws on a render thread (CindrelMT)")


def require_display_and_prefix():
    for name in ("DISPLAY", "WINEPREFIX"):
        if not os.environ.get(name):
            sys.exit(f"{name} is not set: run under xvfb-run with a Wine prefix")


# ---- processes -----------------------------------------------------------------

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


def wineserver_processes():
    """The wineservers of our prefix (one, while it runs): a wineserver works
    in a directory named after its prefix's device and inode, whoever
    started it."""
    st = os.stat(os.environ["WINEPREFIX"])
    server_dir = f"server-{st.st_dev:x}-{st.st_ino:x}"
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if os.path.basename(argv0).startswith(b"wineserver") and os.path.basename(cwd) == server_dir:
            found.append(int(pid))
    return found


def only(found, what):
    if len(found) != 1:
        raise AssertionError(f"expected one {what}, found {found}")
    return found[0]


def wine_process(path):
    """The Linux pid of the Windows program at path running in our prefix."""
    return only(wine_processes(path), f"process of {path} in the prefix")


def wineserver_process():
    return only(wineserver_processes(), "wineserver of the prefix")


def cpu_ticks(pid):
    """User and system CPU time a process has used so far, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_seconds(pid):
    """The same in seconds."""
    return cpu_ticks(pid) / TICK


def proc_status(pid):
    """VmRSS in bytes, the thread count and the open file count of a process."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return (int(fields["VmRSS"][0]) * 1024, int(fields["Threads"][0]),
            len(os.listdir(f"/proc/{pid}/fd")))


def stop(process, timeout=60):
    """Ends a child process: asked first, killed if it does not go."""
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ---- the driver ------------------------------------------------------------------

class Driver:
    """The e2e driver as a child process: one command line out, one reply in,
    each reply awaited with a time limit. program is the path of what it
    starts, if known: a driver that has to be killed cannot end that
    program itself, so shutdown ends it."""

    def __init__(self, wine, driver, program=None, desktop=None):
        # In a Wine virtual desktop ("NAME,WxH"), the one place Wine changes
        # display modes, the driver and all it starts run there; its input
        # and output still pass through explorer.
        command = [wine, driver]
        if desktop is not None:
            command = [wine, "explorer", f"/desktop={desktop}", driver]
        self.proc = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.program_path = program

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

    def fire_colours(self):
        """Every colour of the fire's palette, black included, as 0xRRGGBB."""
        return frozenset(int(word, 16) for word in self.cmd("palette").split())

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


class Capture:
    """Fire pixels found in a rectangle: how many, their bounding box
    (inclusive, relative to the rectangle) and a hash of all its pixels."""

    def __init__(self, count, left, top, right, bottom, digest):
        self.count, self.left, self.top, self.right, self.bottom = count, left, top, right, bottom
        self.digest = digest

    def __repr__(self):
        return (f"<{self.count} fire pixels in x {self.left}..{self.right}, "
                f"y {self.top}..{self.bottom}; hash {self.digest}>")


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


# ---- the X screen ----------------------------------------------------------------

def grab(rect):
    """The X screen's pixels in rect (L T R B) as rows of RGB bytes: what a
    person sees, not what Wine's GDI holds."""
    left, top, right, bottom = rect
    width, height = right - left, bottom - top
    ppm = subprocess.run(
        ["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
         "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=120).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    if header is None:
        raise AssertionError("import did not write a binary PPM")
    if (int(header[1]), int(header[2]), int(header[3])) != (width, height, 255):
        raise AssertionError(f"import wrote {header[0]!r} for a {width}x{height} rectangle")
    data = ppm[header.end():]
    return [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def rgb(row, x):
    return row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]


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


def corner_sample(x, frame, size):
    """The frame pixel that screen pixel x of size shows: the saver's rule,
    rounding down from the pixel's top left corner."""
    return x * frame // size


def centre_sample(x, frame, size):
    """The same from the pixel's centre, another nearest-neighbour rule."""
    return (2 * x + 1) * frame // (2 * size)


def fire_image_problems(rows, width, height, fire_colours, origin=(0, 0), sample=corner_sample):
    """What keeps the screen area (rows, from origin within them) from being
    the nearest-neighbour image of one 200 x 100 frame scaled to width x
    height: every pixel (x, y) the frame's pixel (sample(x, 200, width),
    sample(y, 100, height)), each of those one of fire_colours (black
    included), and the fire lit. An empty list when it is."""
    ox, oy = origin
    columns = [sample(x, FIRE_WIDTH, width) for x in range(width)]
    first_x = [columns.index(c) for c in range(FIRE_WIDTH)]
    problems, lit = [], 0
    for r in range(FIRE_HEIGHT):
        ys = [y for y in range(height) if sample(y, FIRE_HEIGHT, height) == r]
        row = rows[oy + ys[0]][3 * ox:3 * (ox + width)]
        cells = [row[3 * x:3 * x + 3] for x in first_x]
        expected = b"".join(cells[c] for c in columns)
        if row != expected:
            problems.append(f"row {ys[0]} is not constant over its cells")
        for y in ys[1:]:
            if rows[oy + y][3 * ox:3 * (ox + width)] != row:
                problems.append(f"row {y} differs from row {ys[0]} of the same fire row")
        for c, cell in enumerate(cells):
            colour = rgb(cell, 0)
            if colour not in fire_colours:
                problems.append(f"fire pixel ({c}, {r}) shows {colour:06x}, not a fire colour")
            elif colour != 0:
                lit += 1
    if lit < FIRE_WIDTH * FIRE_HEIGHT // 10:
        problems.append(f"only {lit} of the frame's pixels are lit")
    return problems[:10]


def _read_line(pipe):
    """The pipe's next line once one has come (b"" at its end), None while
    none has."""
    if not select.select([pipe], [], [], 0.5)[0]:
        return None
    return pipe.readline()


class Xvfb:
    """An X server of our own on a free display, with the given screens
    (W, H) side by side under Xinerama when there are several; DISPLAY
    names it while it runs. Used as a context manager."""

    def __init__(self, *screens):
        self.screens = screens
        self.process = None

    def __enter__(self):
        # Xvfb picks a free display itself and writes its number to the
        # pipe once it listens, so that two suites starting servers at the
        # same moment never pick the same one.
        command = ["Xvfb", "-nolisten", "tcp", "-displayfd"]
        if len(self.screens) > 1:
            command.append("+xinerama")
        for n, (width, height) in enumerate(self.screens):
            command += ["-screen", str(n), f"{width}x{height}x24"]
        self.saved_display = os.environ.get("DISPLAY")
        reader, writer = os.pipe()
        command.insert(command.index("-displayfd") + 1, str(writer))
        try:
            self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, pass_fds=(writer,))
        finally:
            os.close(writer)
        try:
            with os.fdopen(reader, "rb") as pipe:
                number = poll(lambda: _read_line(pipe), lambda line: line is not None,
                              "Xvfb tells its display")
            if not number.strip().isdigit():
                raise RuntimeError(f"Xvfb ended with {self.process.wait(timeout=30)}")
            os.environ["DISPLAY"] = f":{int(number)}"
        except BaseException:
            self.__exit__()
            raise
        return self

    @property
    def pid(self):
        return self.process.pid

    def __exit__(self, *_):
        stop(self.process, timeout=30)
        if self.saved_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved_display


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
