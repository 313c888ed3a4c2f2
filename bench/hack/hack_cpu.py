"""The xscreensaver hack's CPU on the root window of an Xvfb of its own at
each screen size: the hack's process and the X server, in % of one core,
paced at Speed 60 (and 30, smooth, square cells, and flat out beside it),
against the floor of any X11 present of that size, x11_present_floor,
which puts a still screen-sized image with MIT-SHM 60 times a second.
Beside them the settings' preview: the hack on a small window named by
--window-id, at its defaults and with "As fast as possible", which the
preview does not honour (its frames/s stay the display's rate).
Each hack run's screen is checked to be the fire's exact image (pixelated
or smooth, or in its box with black above); the floor's to be its picture.

usage: hack_cpu.py [--build DIR] [--sizes WxH ...] [--seconds S] [--rounds R]
                   [--warm-up S] [--runs NAME ...] [--display-base N]

The rate is counted inside the programs (frames between their first and
last put); CPU times are read from /proc (schedstat, in nanoseconds) over
S seconds after the warm-up;
each figure is the median of R rounds, the runs interleaved within a
round. From the top of the tree:
  PYTHONPATH=tests/support python3 bench/hack/hack_cpu.py
Short form for the test suite:
  --sizes 640x480 --seconds 1 --rounds 1 --warm-up 0.5 --runs speed60 speed30 "preview flat out"
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import harness
import picture_rules
import xhack

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = ["1280x1024", "3840x2160"]
FLOOR = "floor"
# The settings' preview: a small window of its own on the screen.
PREVIEW = (40, 40, 320, 240)
# Each run of the hack: its options, and the window it draws on (None:
# the root window, the whole screen).
RUNS = {
    "speed60": ([], None),
    "speed30": (["--speed", "30"], None),
    "smooth": (["--smooth"], None),
    "square": (["--square-cells"], None),
    "flat out": (["--fast"], None),
    "preview": ([], PREVIEW),
    "preview flat out": (["--fast"], PREVIEW),
}


def screen_size(text):
    try:
        width, height = (int(n) for n in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT")
    return width, height


def floor_problems(rows, width, height):
    for y in range(0, height, 7):
        for x in range(width):
            blue = 192 if (x // 32 + y // 32) & 1 else 32
            expected = (x * 255 // width) << 16 | (y * 255 // height) << 8 | blue
            if harness.rgb(rows[y], x) != expected:
                return [f"({x}, {y}) shows {harness.rgb(rows[y], x):06x}, not {expected:06x}"]
    return []


def screen_problems(run, rows, width, height, colours):
    if run == FLOOR:
        return floor_problems(rows, width, height)
    if run == "smooth":
        return picture_rules.smooth_image_problems(rows, width, height)
    if run == "square":
        left, top, w, h = picture_rules.square_cell_box(width, height)
        return (picture_rules.black_problems(rows, (0, 0, width, top)) +
                picture_rules.fire_image_problems(rows, w, h, colours, origin=(left, top)))
    return picture_rules.fire_image_problems(rows, width, height, colours)


def one_run(args, server, run, colours, log, probe):
    width, height = server.size
    rect, window = (0, 0, width, height), None
    if run == FLOOR:
        command = [os.path.join(args.binaries, "x11_present_floor")]
    else:
        options, preview = RUNS[run]
        target = ["--root"]
        if preview is not None:
            rect, window = preview, probe.window(preview)
            target = ["--window-id", hex(window)]
        command = [os.path.join(args.binaries, "cindrel_counted"), *target, *options]
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, DISPLAY=server.display, CINDREL_FRAME_LOG=log)
    env.pop("XSCREENSAVER_WINDOW", None)
    process = subprocess.Popen(command, env=env)
    try:
        time.sleep(args.warm_up)  # a benchmark's warm-up, not a test's wait
        watched = {"program": process.pid, "X server": server.pid}
        before = {name: xhack.cpu_seconds(pid) for name, pid in watched.items()}
        start = time.monotonic()
        time.sleep(args.seconds)
        after = {name: xhack.cpu_seconds(pid) for name, pid in watched.items()}
        elapsed = time.monotonic() - start
        rows = xhack.grab(server.display, rect)
        exact = "NO" if screen_problems(run, rows, rect[2], rect[3], colours) else "yes"
        process.terminate()
        process.wait(timeout=harness.DEADLINE)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if window is not None:
            probe.destroy(window)
    with open(log) as f:
        frames, seconds = f.read().split()
    result = {name: (after[name] - before[name]) / elapsed for name in watched}
    result["rate"] = int(frames) / float(seconds) if float(seconds) > 0 else 0.0
    result["exact"] = exact
    return result


def runs_at(args, size, log):
    width, height = size
    server = xhack.Xvfb(args.display_base, [(width, height, 24)])
    with server:
        server.size = size
        probe = xhack.Probe(os.path.join(args.binaries, "x_probe"), server.display)
        try:
            colours = set(probe.colours(0))
            runs = {run: [] for run in [FLOOR, *args.runs]}
            for _ in range(args.rounds):
                for run in runs:
                    runs[run].append(one_run(args, server, run, colours, log, probe))
        finally:
            probe.close()
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "native"))
    parser.add_argument("--sizes", nargs="+", type=screen_size, default=SIZES, metavar="WxH")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warm-up", type=float, default=2.0)
    parser.add_argument("--runs", nargs="+", default=list(RUNS), choices=list(RUNS))
    parser.add_argument("--display-base", type=int, default=740)
    args = parser.parse_args()
    args.sizes = [screen_size(s) if isinstance(s, str) else s for s in args.sizes]
    args.binaries = os.path.join(args.build, "bin")

    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        for size in args.sizes:
            results[size] = runs_at(args, size, os.path.join(scratch, "frames.txt"))

    print(f"The hack on the root window of Xvfb, MIT-SHM; median of {args.rounds} rounds of "
          f"{args.seconds:g} s; CPU as % of one core")
    print()
    print("| screen | present | mode | frames/s | program | X server | all | × floor | exact |")
    print("|---|---|---|---:|---:|---:|---:|---:|---|")
    for (width, height), runs in results.items():
        def median(run, key):
            return statistics.median(r[key] for r in runs[run])
        floor = median(FLOOR, "program") + median(FLOOR, "X server")
        for run, found in runs.items():
            total = median(run, "program") + median(run, "X server")
            mode = "flat out" if run == "flat out" else (
                "flat out asked" if run == "preview flat out" else "paced")
            present = "still image" if run == FLOOR else f"cindrel {run}"
            if run != FLOOR and RUNS[run][1] is not None:
                present += f" ({RUNS[run][1][2]}x{RUNS[run][1][3]})"
            exact = "/".join(sorted({r["exact"] for r in found}))
            print(f"| {width}x{height} | {present} | {mode} | {median(run, 'rate'):.1f} | "
                  f"{100 * median(run, 'program'):.1f} | {100 * median(run, 'X server'):.1f} | "
                  f"{100 * total:.1f} | {total / floor:.2f} | {exact} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
