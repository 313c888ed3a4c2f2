"""What the hack's suites and its benchmark share: an Xvfb of their own on a
display number from a range they are given, the x_probe helper that makes,
resizes and destroys windows and counts a client's X resources, the X
screen read back, and the hack's process started and waited for.

Everything takes the display (":N" or ":N.S") as an argument; nothing is
read from or written to this process's DISPLAY.
"""
import os
import re
import select
import subprocess
import time

import harness

DEADLINE = harness.DEADLINE


class Xvfb:
    """An Xvfb with the given screens, each (width, height, depth), on the
    first free display from `first` (trying `tries` numbers), MIT-SHM left
    out when shm is False, telling `dpi` dots per inch where given. A
    context manager; .display is ":N"."""

    def __init__(self, first, screens, shm=True, tries=50, dpi=None):
        self.first, self.screens, self.shm, self.tries = first, screens, shm, tries
        self.dpi = dpi
        self.process = None
        self.display = None

    def __enter__(self):
        for number in range(self.first, self.first + self.tries):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            reader, writer = os.pipe()
            command = ["Xvfb", f":{number}", "-nolisten", "tcp", "-br", "-noreset",
                       "-displayfd", str(writer)]
            for n, (width, height, depth) in enumerate(self.screens):
                command += ["-screen", str(n), f"{width}x{height}x{depth}"]
            if not self.shm:
                command += ["-extension", "MIT-SHM"]
            if self.dpi is not None:
                command += ["-dpi", str(self.dpi)]
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, pass_fds=(writer,))
            os.close(writer)
            with os.fdopen(reader, "rb") as pipe:
                line = harness.poll(lambda: harness._read_line(pipe), lambda l: l is not None,
                                    "Xvfb tells its display")
            if line.strip() == str(number).encode():
                self.process, self.display = process, f":{number}"
                return self
            process.wait(timeout=30)  # another server took the number first
        raise RuntimeError(f"no free display in {self.first}..{self.first + self.tries - 1}")

    @property
    def pid(self):
        return self.process.pid

    def screen(self, n):
        return f"{self.display}.{n}"

    def __exit__(self, *_):
        harness.stop(self.process, timeout=30)


def cpu_seconds(pid):
    """The CPU time a process's threads have taken so far, to the
    nanosecond (/proc's schedstat), where /proc/PID/stat counts in ticks
    of 10 ms: a light present measured over a second needs the finer."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9


class Probe:
    """x_probe on a display: one line asked, one line answered."""

    def __init__(self, tool, display):
        self.process = subprocess.Popen([tool, "--display", display], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        ready = select.select([self.process.stdout], [], [], DEADLINE)[0]
        if not ready:
            raise AssertionError(f"x_probe did not answer {line!r}")
        answer = self.process.stdout.readline().strip()
        if answer.startswith("error") or not answer:
            raise AssertionError(f"x_probe {line!r}: {answer or 'ended'}")
        return answer

    def window(self, rect, depth=24, background="0", visual_class="TrueColor"):
        """A mapped window; background is 0xRRGGBB or "none"; a visual
        class other than TrueColor has a colormap of its own."""
        left, top, width, height = rect
        return int(self.ask(f"window {depth} {left} {top} {width} {height} {background} "
                            f"{visual_class}"), 16)

    def fill(self, keep):
        """Takes every free cell of the screen's default colormap but keep,
        until closed."""
        self.ask(f"fill {keep}")

    def cells(self, window):
        """The colours, 0xRRGGBB, of the window's colormap."""
        return [int(word, 16) for word in self.ask(f"cells {window:#x}").split()]

    def text(self, pixels, string):
        """string drawn white on black in the fixed font `pixels` high:
        its rows, each a list of booleans, True where the text is white."""
        width, height, *rows = self.ask(f"text {pixels} {string}").split()
        return [[bit == "1" for bit in row] for row in rows]

    def resize(self, window, width, height):
        self.ask(f"resize {window:#x} {width} {height}")

    def move(self, window, left, top):
        self.ask(f"move {window:#x} {left} {top}")

    def destroy(self, window):
        self.ask(f"destroy {window:#x}")

    def resources(self, window):
        """(X resources, pixmap bytes) of the client that made window."""
        total, pixmap_bytes = self.ask(f"resources {window:#x}").split()
        return int(total), int(pixmap_bytes)

    def colours(self, palette):
        """The palette's heat colours, 0xRRGGBB, heat 0 first."""
        return [int(word, 16) for word in self.ask(f"colours {palette}").split()]

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.process.wait(timeout=30)
        self.process.stdout.close()


def grab(display, rect, window="root"):
    """The screen's pixels in rect (left, top, width, height) as rows of RGB
    bytes, read from the X server as a person would see them. A window
    given by its id is read through its own colormap, rect within it."""
    left, top, width, height = rect
    window = window if window == "root" else hex(window)
    result = subprocess.run(
        ["import", "-display", display, "-window", window, "-crop",
         f"{width}x{height}+{left}+{top}", "+repage", "-depth", "8", "ppm:-"],
        capture_output=True, timeout=120)
    ppm = result.stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    if result.returncode != 0 or header is None or (int(header[1]), int(header[2])) != (width, height):
        raise AssertionError(f"import did not give a {width}x{height} picture of {display} "
                             f"(exit code {result.returncode}, {len(ppm)} bytes): "
                             f"{result.stderr.decode(errors='replace').strip()}")
    data = ppm[header.end():]
    return [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def root_window(display):
    """The id of the display's root window."""
    out = subprocess.run(["xwininfo", "-display", display, "-root"], capture_output=True,
                         text=True, check=True, timeout=60).stdout
    return int(re.search(r"Window id: (0x[0-9a-f]+)", out)[1], 16)


def named_window(display, name, deadline=DEADLINE):
    """The id of the one window titled name, once there is one."""
    def find():
        found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"],
                               capture_output=True, text=True, env=dict(os.environ, DISPLAY=display))
        return found.stdout.split()
    return int(harness.poll(find, lambda ids: len(ids) == 1, f"a window named {name}",
                            deadline)[0])


def window_rect(display, window):
    """(left, top, width, height) of a window on the screen."""
    out = subprocess.run(["xwininfo", "-display", display, "-id", str(window)],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    value = {key: int(re.search(rf"{key}:\s+(-?\d+)", out)[1])
             for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
            value["Height"])


class Hack:
    """The hack running with args on display; its output read on demand."""

    def __init__(self, program, args, display, env=None):
        environment = {k: v for k, v in os.environ.items() if k != "XSCREENSAVER_WINDOW"}
        environment["DISPLAY"] = display
        environment.update(env or {})
        self.process = subprocess.Popen([program, *args], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @property
    def pid(self):
        return self.process.pid

    def ended(self, deadline=DEADLINE):
        """Its exit code once it has ended."""
        try:
            return self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the hack (pid {self.pid}) did not end in {deadline:.0f} s")

    def checksum_lines(self, count):
        """The first count lines of --checksum's output."""
        fd = self.process.stdout.fileno()
        data = b""
        end = time.monotonic() + DEADLINE
        while (got := data.count(b"\n")) < count:
            if not select.select([fd], [], [], max(0, end - time.monotonic()))[0]:
                raise AssertionError(f"only {got} checksum lines of {count}")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise AssertionError(f"the hack ended after {got} checksum lines")
            data += chunk
        return data.decode().splitlines()[:count]

    def fresh_steps(self, count):
        """Waits for count steps taken after this call (with --checksum):
        what was printed before is read and dropped first."""
        fd = self.process.stdout.fileno()
        while select.select([fd], [], [], 0)[0]:
            if not os.read(fd, 1 << 20):
                raise AssertionError("the hack ended")
        self.checksum_lines(count)

    def steps_within(self, seconds):
        """How many checksum lines (steps) it prints in the next seconds."""
        fd = self.process.stdout.fileno()
        lines, end = 0, time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            if select.select([fd], [], [], left)[0]:
                lines += os.read(fd, 65536).count(b"\n")
        return lines

    def stop(self):
        if self.process.poll() is None:
            harness.stop(self.process, timeout=30)
        out, err = self.process.communicate(timeout=30)
        return out.decode(errors="replace"), err.decode(errors="replace")
