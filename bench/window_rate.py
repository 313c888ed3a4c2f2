"""The frame rate in the window, under Wine on an X display: Cindrel and
CindrelMT beside CindrelPresentOnly (the same window and loop with the fire
step left out) at three client sizes and minimised, each program run alone
and read from its own status bar. Prints a table with the ratios to the
present path.

usage: window_rate.py [--build DIR] [--seconds S] [--wine RUNNER]

Run it under a display, e.g.
  xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/window_rate.py
The rate is a median of the status bar's half-second readings.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

# None: the window as it opens; MINIMISED: minimised after it opens, the
# fastest the loop runs (the status bar still shows the rate).
MINIMISED = "minimised"
SIZES = [None, (800, 454), (1200, 654), MINIMISED]
PROGRAMS = ["CindrelPresentOnly", "Cindrel", "CindrelMT"]
RATE = re.compile(r"^(\d+) FPS$")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Driver:
    def __init__(self, wine, driver):
        self.proc = subprocess.Popen([wine, driver], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def cmd(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        reply = self.proc.stdout.readline().strip()
        if not reply.startswith("ok"):
            raise RuntimeError(f"{line!r}: {reply!r}")
        return reply[3:]

    def close(self):
        self.cmd("quit")
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def measure(driver, program, size, seconds):
    driver.cmd("start " + windows_path(program))
    if size == MINIMISED:
        driver.cmd("minimize")
        deadline = time.monotonic() + 10
        while driver.cmd("iconic") != "1":
            if time.monotonic() > deadline:
                raise RuntimeError(f"{program} did not minimise")
            time.sleep(0.1)
    elif size:
        driver.cmd(f"resize {size[0]} {size[1]}")
    width, height = (int(v) for v in driver.cmd("client").split())
    time.sleep(1.5)  # let the first readings after start-up and resize go by
    readings, last = [], None
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        text = driver.cmd("status")
        if text != last:
            match = RATE.match(text)
            if not match:
                raise RuntimeError(f"{program} shows {text!r}, not a rate")
            readings.append(int(match.group(1)))
            last = text
        time.sleep(0.1)
    code = driver.cmd("close 20000")
    if code.strip() != "0":
        raise RuntimeError(f"{program} ended with {code}")
    return (width, height), statistics.median(readings)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "win32"))
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--wine", default=os.path.join(here, "..", "cmake", "wine-run"))
    args = parser.parse_args()

    binaries = os.path.join(args.build, "bin")
    os.environ.setdefault("WINEPREFIX", os.path.abspath(os.path.join(args.build, "wineprefix")))
    driver = Driver(args.wine, os.path.join(binaries, "e2e_driver.exe"))
    rows = []
    try:
        for size in SIZES:
            rates, client = {}, None
            for name in PROGRAMS:
                client, rates[name] = measure(driver, os.path.join(binaries, name + ".exe"),
                                              size, args.seconds)
            rows.append((client, rates))
    finally:
        driver.close()

    print("| client area | present only | Cindrel | ratio | CindrelMT | ratio |")
    print("|---|---:|---:|---:|---:|---:|")
    for size, ((width, height), rates) in zip(SIZES, rows):
        base = rates["CindrelPresentOnly"]
        area = MINIMISED if size == MINIMISED else f"{width} × {height}"
        print(f"| {area} | {base:.0f} | {rates['Cindrel']:.0f} | "
              f"{rates['Cindrel'] / base:.2f} | {rates['CindrelMT']:.0f} | "
              f"{rates['CindrelMT'] / base:.2f} |")


if __name__ == "__main__":
    sys.exit(main())
