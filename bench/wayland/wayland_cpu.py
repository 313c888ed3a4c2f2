"""The CPU of cindrel-wayland and of the compositor drawing it, against the
floor of any full-output wl_shm client: on a headless sway of its own per
size (pixman, run as nobody), the wallpaper at its defaults, smooth and
with square cells, each in turn with still_client, which commits one
still full-output buffer on every frame callback and computes nothing;
the wallpaper under a full-screen window, and the window on a workspace
not shown: both get no frame callbacks from sway, and their steps a second
are counted from their checksum lines. Alternating runs, median of the rounds; CPU time per second as
% of one core of the client and of sway; "exact": the screen was the
fire's image (or the floor's colour, or the window's).

With --compare DIR, the wallpaper at its defaults as another build (DIR,
a build folder such as an older tree's build/native) draws it is one more
row of the same alternation, so that two builds are set side by side in
one run.

usage: wayland_cpu.py [--build DIR] [--sizes WxH ...] [--seconds S] [--rounds N]
                      [--warm-up S] [--runs NAME ...] [--compare DIR]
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
import sway
import xhack

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [(1280, 720), (3840, 2160)]
FLOOR = "floor"
COMPARED = "compared"
FLOOR_COLOUR = 0x2040C0
WINDOW_COLOUR = 0x20C040
STILL_ID = "org.example.CindrelStill"
RUNS = {
    "default": [],
    "smooth": ["--smooth"],
    "square": ["--square-cells"],
    "covered": [],
    "hidden": [],
}
LABELS = {
    FLOOR: "**the floor** (a still buffer each frame)",
    "default": "**cindrel-wayland --wallpaper** (the defaults)",
    "smooth": "--wallpaper --smooth",
    "square": "--wallpaper --square-cells",
    "covered": "--wallpaper under a full-screen window",
    "hidden": "the window, on a workspace not shown",
    COMPARED: "--wallpaper (the defaults), the compared build",
}


def screen_size(text):
    width, _, height = text.partition("x")
    return int(width), int(height)


def solid(rows, colour):
    want = bytes([colour >> 16, colour >> 8 & 255, colour & 255])
    return all(row == want * (len(row) // 3) for row in rows)


def exact(run, rows, width, height, colours):
    if run == FLOOR:
        return solid(rows, FLOOR_COLOUR)
    if run == "covered":
        return solid(rows, WINDOW_COLOUR)
    if run == "hidden":
        return solid(rows, harness.rgb(rows[0], 0))  # sway's own background, nothing on it
    if run == "smooth":
        return not picture_rules.smooth_image_problems(rows, width, height)
    if run == "square":
        left, top, w, h = picture_rules.square_cell_box(width, height)
        return not (picture_rules.black_problems(rows, (0, 0, width, top)) or
                    picture_rules.fire_image_problems(rows, w, h, colours, origin=(left, top)))
    return not picture_rules.fire_image_problems(rows, width, height, colours)


def lines(path):
    try:
        with open(path) as f:
            return f.read().count("\n")
    except FileNotFoundError:
        return 0


def one_run(args, compositor, programs, run, colours, folder):
    width, height = compositor.outputs[0]
    steps = os.path.join(folder, "steps")
    if os.path.exists(steps):
        os.remove(steps)
    started = []
    if run == "covered":
        # A window committed once, made full screen.
        started.append(compositor.start([programs["still"], "--window", "--once", "--colour",
                                         f"{WINDOW_COLOUR:06x}"]))
        harness.poll(lambda: compositor.window(STILL_ID), lambda node: node is not None,
                     "the window in front")
        compositor.swaymsg(f"[app_id={STILL_ID}]", "fullscreen", "enable")
    if run == FLOOR:
        command = [programs["still"], "--wallpaper", "--colour", f"{FLOOR_COLOUR:06x}"]
    else:
        # The steps are counted where none should be taken: a checksum
        # line costs a hash of the surface, which the others are spared.
        mode = {"hidden": ["--checksum", steps],
                "covered": ["--wallpaper", "--checksum", steps]}.get(run, ["--wallpaper"])
        program = programs["compared"] if run == COMPARED else programs["cindrel"]
        command = [program, *mode, *RUNS.get(run, [])]
    client = compositor.start(command)
    started.append(client)
    try:
        time.sleep(args.warm_up)  # a benchmark's warm-up, not a test's wait
        watched = {"client": client.pid, "sway": compositor.process.pid}
        before = {name: xhack.cpu_seconds(pid) for name, pid in watched.items()}
        steps_before = lines(steps)
        start = time.monotonic()
        time.sleep(args.seconds)
        after = {name: xhack.cpu_seconds(pid) for name, pid in watched.items()}
        steps_after = lines(steps)
        elapsed = time.monotonic() - start
        rows = compositor.grab()[2]
        result = {name: (after[name] - before[name]) / elapsed for name in watched}
        result["steps"] = (steps_after - steps_before) / elapsed
        result["exact"] = "yes" if exact(run, rows, width, height, colours) else "NO"
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=harness.DEADLINE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    return result


def runs_at(args, size, colours):
    hidden = r'assign [app_id="^org\.example\.Cindrel$"] workspace 2'
    with sway.Sway(outputs=[size], extra_config=hidden) as compositor:
        folder = tempfile.mkdtemp(dir=compositor.folder)
        os.chown(folder, compositor.user, compositor.user)
        programs = {"cindrel": compositor.copy_program(os.path.join(args.binaries,
                                                                    "cindrel-wayland")),
                    "still": compositor.copy_program(os.path.join(args.binaries,
                                                                  "still_client"))}
        if args.compare:
            programs["compared"] = compositor.copy_program(
                os.path.join(args.compare, "bin", "cindrel-wayland"), "cindrel-wayland-compared")
        runs = {run: [] for run in [FLOOR, *args.runs, *([COMPARED] if args.compare else [])]}
        for _ in range(args.rounds):
            for run in runs:
                runs[run].append(one_run(args, compositor, programs, run, colours, folder))
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "native"))
    parser.add_argument("--sizes", nargs="+", default=[f"{w}x{h}" for w, h in SIZES],
                        metavar="WxH")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warm-up", type=float, default=2.0)
    parser.add_argument("--runs", nargs="+", default=list(RUNS), choices=list(RUNS))
    parser.add_argument("--compare", metavar="DIR")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("wayland_cpu.py runs sway as nobody through setpriv: run it as root")
    args.binaries = os.path.join(args.build, "bin")
    palette = subprocess.run([os.path.join(args.binaries, "palette_colours")],
                             capture_output=True, text=True, check=True).stdout.splitlines()[0]
    colours = {int(word, 16) for word in palette.split()}

    results = {size: runs_at(args, size, colours) for size in map(screen_size, args.sizes)}

    print(f"cindrel-wayland on a headless sway 1.7 (pixman); median of {args.rounds} rounds of "
          f"{args.seconds:g} s; CPU as % of one core")
    print()
    print("| screen | client | steps/s | program | sway | all | × floor | exact |")
    print("|---|---|---|---:|---:|---:|---:|---|")
    for (width, height), runs in results.items():
        def median(run, key):
            return statistics.median(r[key] for r in runs[run])
        floor = median(FLOOR, "client") + median(FLOOR, "sway")
        for run, found in runs.items():
            total = median(run, "client") + median(run, "sway")
            steps = f"{median(run, 'steps'):.1f}" if run in ("hidden", "covered") else "—"
            verdicts = "/".join(sorted({r["exact"] for r in found}))
            print(f"| {width}x{height} | {LABELS[run]} | {steps} | "
                  f"{100 * median(run, 'client'):.1f} | {100 * median(run, 'sway'):.1f} | "
                  f"{100 * total:.1f} | {total / floor:.2f} | {verdicts} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
