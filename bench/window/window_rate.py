"""The frame rate in the window, under Wine on an X display: Cindrel and
CindrelMT beside CindrelPresentOnly (the same window and loop with the fire
step left out) at three client sizes and minimised, each program run alone
and read from its own status bar. Prints a table with the ratios to the
present path.

usage: window_rate.py [--build DIR] [--sizes SIZE ...] [--seconds S] [--warm-up S]
                      [--wine RUNNER]

SIZE is "opening" (the window as it opens), WxH (its client area) or
"minimised" (minimised after it opens, the fastest the loop runs; the
status bar still shows the rate). Run it under a display, e.g.
  PYTHONPATH=tests/support xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/window/window_rate.py
The rate is a median of the status bar's half-second readings over S
seconds, after a warm-up that lets the readings of the start and the resize
go by. Short form for the test suite:
--sizes opening minimised --seconds 1 --warm-up 1.
"""
import argparse
import os
import statistics
import sys
import time

import harness
import programs

HERE = os.path.dirname(os.path.abspath(__file__))

OPENING, MINIMISED = "opening", "minimised"
SIZES = [OPENING, "800x454", "1200x654", MINIMISED]
PROGRAMS = ["CindrelPresentOnly", "Cindrel", "CindrelMT"]


def window_size(text):
    if text in (OPENING, MINIMISED):
        return text
    try:
        width, height = (int(n) for n in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not {OPENING}, {MINIMISED} or WxH")
    return width, height


def measure(driver, program, size, args):
    driver.program_path = program
    driver.cmd("start " + harness.to_windows_path(program))
    if size == MINIMISED:
        programs.minimise(driver)
    elif size != OPENING:
        driver.cmd(f"resize {size[0]} {size[1]}")
    width, height = driver.ints("client")
    time.sleep(args.warm_up)  # a benchmark's warm-up, not a test's wait
    readings, last = [], None
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        text = driver.cmd("status")
        if text != last:
            readings.append(programs.shown_rate(text))
            last = text
        time.sleep(0.1)
    code = driver.cmd("close 20000", timeout=120)
    if code.strip() != "0":
        raise RuntimeError(f"{program} ended with {code}")
    return (width, height), statistics.median(readings)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "win32"))
    parser.add_argument("--sizes", nargs="+", type=window_size, default=SIZES)
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--warm-up", type=float, default=1.5)
    parser.add_argument("--wine", default=os.path.join(HERE, "..", "..", "cmake", "wine-run"))
    args = parser.parse_args()
    sizes = [window_size(s) if isinstance(s, str) else s for s in args.sizes]

    binaries = os.path.join(args.build, "bin")
    os.environ.setdefault("WINEPREFIX", os.path.abspath(os.path.join(args.build, "wineprefix")))
    driver = harness.Driver(args.wine, os.path.join(binaries, "e2e_driver.exe"))
    rows = []
    try:
        for size in sizes:
            rates, client = {}, None
            for name in PROGRAMS:
                client, rates[name] = measure(driver, os.path.join(binaries, name + ".exe"),
                                              size, args)
            rows.append((client, rates))
    finally:
        driver.shutdown()

    print("| client area | present only | Cindrel | ratio | CindrelMT | ratio |")
    print("|---|---:|---:|---:|---:|---:|")
    for size, ((width, height), rates) in zip(sizes, rows):
        base = rates["CindrelPresentOnly"]
        area = MINIMISED if size == MINIMISED else f"{width} × {height}"
        print(f"| {area} | {base:.0f} | {rates['Cindrel']:.0f} | "
              f"{rates['Cindrel'] / base:.2f} | {rates['CindrelMT']:.0f} | "
              f"{rates['CindrelMT'] / base:.2f} |")


if __name__ == "__main__":
    sys.exit(main())
