"""The screen saver's pacing under Wine: for each way of putting the frame on
the screen (the saver's builds in build/.../bin/CindrelSaver_*.scr, "scaled"
being the saver's own), the rate it reaches and the CPU time per second of
the saver, the X server and the wineserver, paced (one frame per refresh)
and as fast as possible, full screen at 1280x1024. Each run's screen is
checked to be exactly the nearest-neighbour image of one engine frame.

usage: saver_pacing.py [--build DIR] [--seconds S] [--rounds R] [--wine RUNNER]
                       [--presents NAME ...]

It starts an Xvfb of its own (1280x1024x24) and uses the build's Wine
prefix, whose saver settings it changes and removes again. The rate is
counted inside the saver (frames between its first and last present); CPU
times are read from /proc over S seconds after a two-second warm-up; each
figure is the median of R rounds, the presents interleaved within a round.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import test_saver  # noqa: E402  (the screen checks and helpers of the saver's tests)

PRESENTS = ["scaled", "setdibits", "stretchblt", "coloroncolor", "stretchdibits"]
MODES = {"paced": 0, "flat out": 1}
SETTINGS_KEY = r"HKCU\Software\Cindrel\Screen Saver"
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def our_wineserver():
    """The wineserver of our prefix (other prefixes may have theirs)."""
    prefix = b"WINEPREFIX=" + os.environ["WINEPREFIX"].encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if prefix in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    return None


def wait_for(probe, what, deadline=60.0):
    end = time.monotonic() + deadline
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise RuntimeError(f"{what}: not after {deadline:.0f} s")
        time.sleep(0.05)


def one_run(args, saver, mode, palette, log):
    subprocess.run([args.wine, "reg", "add", SETTINGS_KEY, "/v", "FrameRate", "/t", "REG_DWORD",
                    "/d", str(MODES[mode]), "/f"], check=True, capture_output=True)
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, CINDREL_FRAME_LOG=test_saver.to_windows_path(log))
    wine = subprocess.Popen([args.wine, test_saver.to_windows_path(saver), "/s"], env=env)
    pid = wait_for(lambda: (test_saver.wine_processes(saver) or [None])[0], "the saver starts")
    server = wait_for(our_wineserver, "the prefix's wineserver")
    time.sleep(2.0)  # a benchmark's warm-up, not a test's wait
    watched = {"saver": pid, "X server": args.xvfb_pid, "wineserver": server}
    before = {name: cpu_seconds(p) for name, p in watched.items()}
    start = time.monotonic()
    time.sleep(args.seconds)
    after = {name: cpu_seconds(p) for name, p in watched.items()}
    elapsed = time.monotonic() - start
    # Exact: the screen is one frame's nearest-neighbour image, sampled at
    # the pixels' corners (the saver's own rule) or at their centres.
    rows = test_saver.grab((0, 0, 1280, 1024))
    exact = [name for name, sample in (("corner", test_saver.corner_sample),
                                       ("centre", test_saver.centre_sample))
             if not test_saver.fire_image_problems(rows, 1280, 1024, palette, sample=sample)]
    # Pointer moves end it; a saver that takes its input late gets more.
    for attempt in range(120):
        corner = ("100", "100") if attempt % 2 else ("900", "900")
        subprocess.run(["xdotool", "mousemove", *corner], check=True)
        try:
            wine.wait(timeout=0.5)
            break
        except subprocess.TimeoutExpired:
            pass
    else:
        wine.kill()
        raise RuntimeError(f"{saver} did not end on pointer moves")
    with open(log) as f:
        frames, seconds = f.read().split()
    result = {name: (after[name] - before[name]) / elapsed for name in watched}
    result["rate"] = int(frames) / float(seconds)
    result["exact"] = exact[0] if exact else "NO"
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "win32"))
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--wine", default=os.path.join(HERE, "..", "cmake", "wine-run"))
    parser.add_argument("--presents", nargs="*", default=PRESENTS)
    args = parser.parse_args()
    binaries = os.path.join(args.build, "bin")
    os.environ["WINEPREFIX"] = os.path.abspath(os.path.join(args.build, "wineprefix"))
    test_saver.ARGS = argparse.Namespace(wine=args.wine, driver=os.path.join(binaries, "e2e_driver.exe"),
                                         saver=None)

    number = test_saver.free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    args.xvfb_pid = xvfb.pid
    os.environ["DISPLAY"] = f":{number}"
    try:
        wait_for(lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0,
                 "Xvfb starts")
        driver = test_saver.Driver()
        palette = {int(w, 16) for w in driver.cmd("palette").split()}
        driver.shutdown()
        runs = {(p, m): [] for p in args.presents for m in MODES}
        with tempfile.TemporaryDirectory() as scratch:
            log = os.path.join(scratch, "frames.txt")
            for _ in range(args.rounds):
                for present in args.presents:
                    saver = os.path.join(binaries, f"CindrelSaver_{present}.scr")
                    for mode in MODES:
                        runs[present, mode].append(one_run(args, saver, mode, palette, log))
    finally:
        subprocess.run([args.wine, "reg", "delete", SETTINGS_KEY, "/f"], capture_output=True)
        xvfb.terminate()
        xvfb.wait(timeout=30)

    print(f"Full screen 1280x1024 under Wine; median of {args.rounds} rounds of "
          f"{args.seconds:.0f} s; CPU as % of one core")
    print()
    print("| present | mode | frames/s | saver | X server | wineserver | all | exact |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    for (present, mode), results in runs.items():
        def median(key):
            return statistics.median(r[key] for r in results)
        total = median("saver") + median("X server") + median("wineserver")
        exact = "/".join(sorted({r["exact"] for r in results}))
        print(f"| {present} | {mode} | {median('rate'):.1f} | {100 * median('saver'):.1f} | "
              f"{100 * median('X server'):.1f} | {100 * median('wineserver'):.1f} | "
              f"{100 * total:.1f} | {exact} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
