"""The screen saver's pacing under Wine: for each way of putting the frame on
the screen (the saver's builds in build/.../bin/CindrelSaver_*.scr, "scaled"
being the saver's own), the rate it reaches and the CPU time per second of
the program, the X server and the wineserver, paced (one frame per refresh)
and as fast as possible, full screen at each screen size; and beside them
the floor of any full-screen present from the CPU, PresentFloor.exe, which
copies a still screen-sized bitmap to the screen 60 times a second. Each
saver run's screen is checked to be exactly the nearest-neighbour image of
one engine frame, the floor's to be its still picture; "smooth" and
"square" are the saver's own present with Smooth or SquareCells set
("speed30" with Speed 30, beside the default's 60), the
first checked to be blended (no step between neighbours larger than a
cell's), the second to be the fire's exact image in its box with black
above.

usage: saver_pacing.py [--build DIR] [--sizes WxH ...] [--seconds S] [--rounds R]
                       [--warm-up S] [--wine RUNNER] [--presents NAME ...]
                       [--build-of NAME SCR ...] [--no-floor]

For each size it starts an Xvfb of its own at that size and uses the
build's Wine prefix, whose saver settings it changes and removes again; the
prefix's Wine must be idle (it waits for its wineserver to end), so that
the programs see the new screen. The rate is counted inside the program
(frames between its first and last present); CPU times are read from /proc
over S seconds after the warm-up; each figure is the median of R rounds,
the presents interleaved within a round. From the top of the tree:
  PYTHONPATH=tests/support python3 bench/saver/saver_pacing.py
Short form for the test suite:
--sizes 1280x1024 --presents scaled --seconds 1 --rounds 1 --warm-up 1.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import harness
import saver
import picture_rules

HERE = os.path.dirname(os.path.abspath(__file__))

PRESENTS = ["scaled", "smooth", "square", "speed30", "setdibits", "pattern", "stretchblt", "coloroncolor",
            "stretchdibits"]
# Presents that are the saver's own with a setting: the build and the values.
SETTING_PRESENTS = {"smooth": ("scaled", {"Smooth": 1}), "square": ("scaled", {"SquareCells": 1}),
                    "speed30": ("scaled", {"Speed": 30})}
MODES = {"paced": 0, "flat out": 1}
FLOOR = "floor"
SIZES = ["1280x1024", "3840x2160"]
# A benchmark waits for programs to start and end with room for a busy machine.
START_DEADLINE = 120.0


def screen_size(text):
    try:
        width, height = (int(n) for n in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT")
    return width, height


def wine_idle(args):
    """Waits until the prefix's wineserver, and with it every Wine process of
    the prefix, has ended: Wine's desktop keeps the screen it first saw."""
    subprocess.run([args.wine_server, "-w"], timeout=START_DEADLINE, check=True)


def floor_picture_problems(rows, width, height):
    """What keeps the screen from being PresentFloor's still picture (red
    ramping across, green down, blue in 32-pixel checks), read on every
    seventh row; an empty list when it is."""
    problems = []
    for y in range(0, height, 7):
        row = rows[y]
        for x in range(width):
            blue = 192 if (x // 32 + y // 32) & 1 else 32
            expected = (x * 255 // width) << 16 | (y * 255 // height) << 8 | blue
            if harness.rgb(row, x) != expected:
                problems.append(f"({x}, {y}) shows {harness.rgb(row, x):06x}, not {expected:06x}")
                break
        if len(problems) >= 10:
            break
    return problems


def end_by_input(process, what, action):
    """Input ends the program; one that takes its input late gets more."""
    for attempt in range(240):
        action(attempt)
        try:
            process.wait(timeout=0.5)
            return
        except subprocess.TimeoutExpired:
            pass
    process.kill()
    process.wait()
    raise RuntimeError(f"{what} did not end on input")


def pointer_moves(attempt):
    corner = ("100", "100") if attempt % 2 else ("900", "900")
    subprocess.run(["xdotool", "mousemove", *corner], check=True, timeout=60)


def click(attempt):
    subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)


def one_run(args, xvfb, size, present, mode, fire_colours, log):
    """Runs one present (or the floor) full screen; its rate, CPU shares and
    whether the screen was what it must be."""
    width, height = size
    if present == FLOOR:
        program = os.path.join(args.binaries, "PresentFloor.exe")
        command = [args.wine, harness.to_windows_path(program)]
    else:
        build, settings = SETTING_PRESENTS.get(present, (present, {}))
        program = args.builds.get(present,
                                  os.path.join(args.binaries, f"CindrelSaver_{build}.scr"))
        command = [args.wine, harness.to_windows_path(program), "/s"]
        saver.clear_settings(args.wine)
        for name, value in {"FrameRate": MODES[mode], **settings}.items():
            saver.wine_reg(args.wine, "add", saver.SETTINGS_KEY, "/v", name, "/t", "REG_DWORD",
                           "/d", str(value), "/f")
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, CINDREL_FRAME_LOG=harness.to_windows_path(log))
    process = subprocess.Popen(command, env=env)
    try:
        pid = harness.poll(lambda: harness.wine_processes(program), bool,
                           f"{os.path.basename(program)} starts", deadline=START_DEADLINE)[0]
        server = harness.wineserver_process(deadline=START_DEADLINE)
        time.sleep(args.warm_up)  # a benchmark's warm-up, not a test's wait
        watched = {"program": pid, "X server": xvfb.pid, "wineserver": server}
        before = {name: harness.cpu_seconds(p) for name, p in watched.items()}
        start = time.monotonic()
        time.sleep(args.seconds)
        after = {name: harness.cpu_seconds(p) for name, p in watched.items()}
        elapsed = time.monotonic() - start
        rows = harness.grab((0, 0, width, height))
        if present == FLOOR:
            exact = ["picture"] if not floor_picture_problems(rows, width, height) else []
            end_by_input(process, program, click)
        elif present == "smooth":
            exact = ["smooth"] if not picture_rules.smooth_image_problems(rows, width, height) else []
            end_by_input(process, program, pointer_moves)
        elif present == "square":
            left, top, w, h = picture_rules.square_cell_box(width, height)
            fire = picture_rules.fire_image_problems(rows, w, h, fire_colours, origin=(left, top))
            black = picture_rules.black_problems(rows, (0, 0, width, top))
            exact = ["corner"] if not fire and not black else []
            end_by_input(process, program, pointer_moves)
        else:
            # Exact: the screen is one frame's nearest-neighbour image,
            # sampled at the pixels' corners (the saver's own rule) or at
            # their centres.
            exact = [name for name, sample in (("corner", picture_rules.corner_sample),
                                               ("centre", picture_rules.centre_sample))
                     if not picture_rules.fire_image_problems(rows, width, height, fire_colours,
                                                        sample=sample)]
            end_by_input(process, program, pointer_moves)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    with open(log) as f:
        frames, seconds = f.read().split()
    result = {name: (after[name] - before[name]) / elapsed for name in watched}
    result["rate"] = int(frames) / float(seconds)
    result["exact"] = exact[0] if exact else "NO"
    return result


def runs_at(args, size, log):
    """Every run of every round at one screen size, on an Xvfb of its own."""
    width, height = size
    wine_idle(args)
    with harness.Xvfb(size) as xvfb:
        try:
            driver = harness.Driver(args.wine, os.path.join(args.binaries, "e2e_driver.exe"))
            try:
                virtual = driver.ints("screen")[:4]
                fire_colours = driver.fire_colours()
            finally:
                driver.shutdown()
            if virtual != (0, 0, width, height):
                raise RuntimeError(f"Wine sees the screen as {virtual}, not {width}x{height}")
            kinds = [(present, mode) for present in [*args.presents, *args.builds]
                     for mode in MODES]
            if args.floor:
                kinds.append((FLOOR, "paced"))
            runs = {kind: [] for kind in kinds}
            for _ in range(args.rounds):
                for present, mode in kinds:
                    runs[present, mode].append(
                        one_run(args, xvfb, size, present, mode, fire_colours, log))
        finally:
            saver.clear_settings(args.wine)
            wine_idle(args)
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "win32"))
    parser.add_argument("--sizes", nargs="+", type=screen_size, default=SIZES,
                        metavar="WxH", help="full-screen sizes, each on an Xvfb of its own")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warm-up", type=float, default=2.0,
                        help="seconds from the start to the first CPU reading")
    parser.add_argument("--wine", default=os.path.join(HERE, "..", "..", "cmake", "wine-run"))
    parser.add_argument("--wine-server", default="wineserver")
    parser.add_argument("--presents", nargs="*", default=PRESENTS, choices=PRESENTS)
    parser.add_argument("--build-of", nargs=2, action="append", default=[],
                        metavar=("NAME", "SCR"),
                        help="another build's CindrelSaver_scaled.scr, measured as present NAME "
                             "in the same run (an earlier commit, say)")
    parser.add_argument("--no-floor", dest="floor", action="store_false",
                        help="leave out PresentFloor.exe (a build without it)")
    args = parser.parse_args()
    args.sizes = [screen_size(s) if isinstance(s, str) else s for s in args.sizes]
    args.binaries = os.path.join(args.build, "bin")
    args.builds = {name: os.path.abspath(path) for name, path in args.build_of}
    os.environ["WINEPREFIX"] = os.path.abspath(os.path.join(args.build, "wineprefix"))
    if args.floor and not os.path.exists(os.path.join(args.binaries, "PresentFloor.exe")):
        parser.error(f"no PresentFloor.exe in {args.binaries} (--no-floor to leave it out)")

    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        for size in args.sizes:
            results[size] = runs_at(args, size, os.path.join(scratch, "frames.txt"))

    print(f"Full screen under Wine on Xvfb; median of {args.rounds} rounds of "
          f"{args.seconds:g} s; CPU as % of one core")
    print()
    print("| screen | present | mode | frames/s | program | X server | wineserver | all | exact |")
    print("|---|---|---|---:|---:|---:|---:|---:|---|")
    for (width, height), runs in results.items():
        for (present, mode), found in runs.items():
            def median(key):
                return statistics.median(r[key] for r in found)
            total = median("program") + median("X server") + median("wineserver")
            exact = "/".join(sorted({r["exact"] for r in found}))
            print(f"| {width}x{height} | {present} | {mode} | {median('rate'):.1f} | "
                  f"{100 * median('program'):.1f} | {100 * median('X server'):.1f} | "
                  f"{100 * median('wineserver'):.1f} | {100 * total:.1f} | {exact} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
