"""The engine's frame step in WebAssembly against the native build held to
its SSE2 level: step_timing (web/step_timing.cpp) natively, under node and
in headless Chromium, plain and with SIMD, each run in turn, the whole
sequence repeated; the median of each row's medians, and its ratio to the
native one, as a Markdown table. Figures of one run only are comparable.

usage: bench_step.py --native STEP_TIMING --web BUILD_BIN [--node NODE]
                     [--repetitions N] [--rounds N] [--frames N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import chromium
import harness

ROWS = [("native SSE2", "native"), ("wasm", "node"), ("wasm SIMD", "node"),
        ("wasm", "Chromium"), ("wasm SIMD", "Chromium")]


def parse(line):
    """The median from a step_timing line."""
    words = line.split()
    if len(words) != 4 or words[0] != "step_timing":
        raise RuntimeError(f"not a step_timing line: {line!r}")
    return float(words[2])


def in_browser(browser, script, rounds, frames, folder):
    page_path = os.path.join(folder, os.path.basename(script) + ".html")
    with open(page_path, "w") as f:
        # The module runs its main once loaded, its stdout on the console.
        f.write(f"<!DOCTYPE html><title>step timing</title><script>"
                f"var Module = {{arguments: ['{rounds}', '{frames}']}};</script>"
                f"<script src='file://{os.path.abspath(script)}'></script>")
    page = browser.open("file://" + page_path, 320, 200)
    try:
        line = harness.poll(lambda: next((text for _, text in page.console
                                          if text.startswith("step_timing")), None),
                            bool, f"step_timing's line from {script}", 600, interval=0.2)
    finally:
        page.close()
    return parse(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--web", required=True, help="the web build's bin folder")
    parser.add_argument("--node", default="node")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--frames", type=int, default=2000)
    args = parser.parse_args()
    counts = [str(args.rounds), str(args.frames)]
    scripts = {"wasm": os.path.join(args.web, "step_timing_plain.js"),
               "wasm SIMD": os.path.join(args.web, "step_timing_simd.js")}

    def run(command):
        return parse(subprocess.run(command, capture_output=True, text=True, check=True,
                                    timeout=1200).stdout)

    figures = {row: [] for row in ROWS}
    with chromium.Browser() as browser, tempfile.TemporaryDirectory() as folder:
        for _ in range(args.repetitions):
            for build, where in ROWS:
                if where == "native":
                    figure = run([args.native, *counts])
                elif where == "node":
                    figure = run([args.node, "--no-experimental-fetch", scripts[build], *counts])
                else:
                    figure = in_browser(browser, scripts[build], args.rounds, args.frames, folder)
                figures[(build, where)].append(figure)
        version = browser.version

    native = statistics.median(figures[ROWS[0]])
    print(f"The frame step, {args.repetitions} × {args.rounds} rounds of {args.frames} frames "
          f"({version}):\n")
    print("| build | runs in | ns per frame | to native SSE2 |")
    print("|---|---|---:|---:|")
    for build, where in ROWS:
        median = statistics.median(figures[(build, where)])
        print(f"| {build} | {where} | {median:.0f} | {median / native:.2f}× |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
