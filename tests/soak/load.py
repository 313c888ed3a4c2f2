"""Keeps the machine busy the way a shared CI machine is: busy loops on every
processor, and beside them another Wine program on its own X display and in
its own prefix, started and closed over and over. The suites are run under
it by hand, to show that they hold on a loaded machine:

    PYTHONPATH=tests/support python3 tests/soak/load.py --program build/win32/bin/Cindrel.exe -- \\
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset win32 -R 'e2e|soak'

usage: load.py [--loops-per-cpu N] [--cpus LIST] [--program EXE]
               [--period S] [--wine RUNNER] [--display N] -- COMMAND ...

The command runs under the load (restricted to the same processors when
--cpus is given, so that a loaded machine can be made of a few processors of
a larger one); its exit code is load.py's. Nothing here waits for a fixed
time except the other Wine program's own period, which is the load itself.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

import harness


def busy_loops(count, cpus):
    loops = []
    for _ in range(count):
        loops.append(subprocess.Popen(
            ["sh", "-c", "while :; do :; done"],
            preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None))
    return loops


def other_wine_program(args, cpus, stop):
    """Starts the program on a display and in a prefix of its own, closes it
    after args.period seconds, and again, until stop is set."""
    home = tempfile.mkdtemp(prefix="cindrel-load-")
    env = dict(os.environ, WINEPREFIX=os.path.join(home, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    limit = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    display = subprocess.Popen(
        ["xvfb-run", "-n", str(args.display), "-a", "-s", "-screen 0 1024x768x24", "sh", "-c",
         'echo "$DISPLAY"; exec sleep infinity'],
        stdout=subprocess.PIPE, text=True, env=env, preexec_fn=limit, start_new_session=True)
    env["DISPLAY"] = display.stdout.readline().strip()
    try:
        subprocess.run([args.wine, "wineboot", "-i"], env=env, preexec_fn=limit,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        while not stop.is_set():
            program = subprocess.Popen([args.wine, args.program], env=env, preexec_fn=limit,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            stop.wait(args.period)
            harness.stop(program)
            subprocess.run(["wineserver", "-k"], env=env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.killpg(display.pid, signal.SIGTERM)
        display.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loops-per-cpu", type=int, default=2)
    parser.add_argument("--cpus", help="processors to load and run on, as 0,1 or 2-3")
    parser.add_argument("--program", help="a Windows program to start and close meanwhile")
    parser.add_argument("--period", type=float, default=4.0,
                        help="seconds between its start and its close")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--display", type=int, default=99,
                        help="the first X display number the other program may take")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run under the load")
    # Ended from outside, it still stops the loops, the other program and
    # its display.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    cpus = None
    if args.cpus:
        cpus = set()
        for part in args.cpus.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
    loops = busy_loops(args.loops_per_cpu * len(cpus or os.sched_getaffinity(0)), cpus)
    stop = threading.Event()
    other = None
    if args.program:
        other = threading.Thread(target=other_wine_program, args=(args, cpus, stop))
        other.start()
    try:
        code = subprocess.run(
            command, preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        ).returncode
    finally:
        stop.set()
        for loop in loops:
            loop.kill()
            loop.wait()
        if other:
            other.join()
    sys.exit(code)


if __name__ == "__main__":
    main()
