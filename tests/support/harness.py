"""The base every end-to-end suite, the soak, the package test and the
benchmarks import: the e2e driver's client, polling with a deadline, the X
screen read back through ImageMagick's `import`, an Xvfb of one's own, the
Linux processes of a Wine prefix, the fire's size, and the command-line
options every driven run takes. What serves only the
two programs is in programs.py beside it; what serves only the screen
saver, the rules its picture keeps among it, in saver.py.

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

DEADLINE = 45.0  # seconds; a loaded two-core machine may be slow, never this slow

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


def require_display_and_prefix():
    for name in ("DISPLAY", "WINEPREFIX"):
        if not os.environ.get(name):
            sys.exit(f"{name} is not set: run under xvfb-run with a Wine prefix")


# ---- processes -----------------------------------------------------------------

def to_windows_path(path):
    # The prefix maps the whole Unix file system as drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def prefix_processes(prefix, chosen):
    """The Linux pids of the processes running in the Wine prefix at path
    prefix whose first argument, lower-cased bytes, chosen(argv0) accepts:
    Wine shows a Windows process under its Windows path."""
    wanted = b"WINEPREFIX=" + prefix.encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].lower()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if chosen(argv0) and wanted in environ:
            found.append(int(pid))
    return found


def wine_processes(path):
    """The Linux pids of the Windows program at path running in our prefix."""
    exe = to_windows_path(path).lower().encode()
    return prefix_processes(os.environ.get("WINEPREFIX", ""), lambda argv0: argv0 == exe)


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


def only(lookup, what, deadline=DEADLINE):
    """The one pid lookup finds, polled for: on a loaded machine a process
    that runs can be missed by a scan of /proc for a moment (under two busy
    loops a core, a wineserver serving a running program once was)."""
    return poll(lookup, lambda found: len(found) == 1, f"expected one {what}", deadline)[0]


def wine_process(path, deadline=DEADLINE):
    """The Linux pid of the Windows program at path running in our prefix."""
    return only(lambda: wine_processes(path), f"process of {path} in the prefix", deadline)


def wineserver_process(deadline=DEADLINE):
    """The Linux pid of our prefix's wineserver."""
    return only(wineserver_processes, "wineserver of the prefix", deadline)


def cpu_ticks(pid):
    """User and system CPU time a process has used so far, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_seconds(pid):
    """The same in seconds."""
    return cpu_ticks(pid) / TICK


def _status_fields(pid):
    """/proc/PID/status as a dict: each field's name -> its words."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


def proc_status(pid):
    """VmRSS in bytes, the thread count and the open file count of a process."""
    fields = _status_fields(pid)
    return (int(fields["VmRSS"][0]) * 1024, int(fields["Threads"][0]),
            len(os.listdir(f"/proc/{pid}/fd")))


def proc_memory(pid):
    """Every memory field of /proc/PID/status given in kB (VmRSS, RssAnon,
    RssFile, VmData and the others), in bytes."""
    return {key: int(words[0]) * 1024 for key, words in _status_fields(pid).items()
            if len(words) == 2 and words[1] == "kB"}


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

    def fire_colours(self, palette=None):
        """Every colour of the fire's palette, black included, as 0xRRGGBB;
        with a number, of the saver's palette of that number."""
        command = "palette" if palette is None else f"palette {palette}"
        return frozenset(int(word, 16) for word in self.cmd(command).split())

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
