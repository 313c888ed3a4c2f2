"""The page's CPU against a naive JavaScript canvas fire (naive_fire.html
beside this file): each page alone in a tab of headless Chromium at
1280 x 720, the CPU time of the browser's renderer and GPU processes (the
page's script and its drawing, and the compositing of its frames) over a
few seconds once it has warmed up (its controls faded), and the frames it presented; the rows
run in turn, the whole sequence repeated, and each row's median printed
as a Markdown table with its ratio to the peer's CPU a second. Figures
of one run only are comparable. Two rows are yardsticks for the cap: the
peer presenting every other display frame (what half the presents cost
the browser), and the page paused on its still frame (the page's floor).

usage: page_cpu.py --page HTML [--rounds N] [--seconds S] [--warm-up S]
"""
import argparse
import os
import statistics
import sys
import time

import chromium

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 1280, 720
TICKS = os.sysconf("SC_CLK_TCK")
PRESENTS = "+document.documentElement.dataset.presents || 0"


PAUSED = "document.documentElement.dataset.state === 'paused'"


def rows(page):
    """(name, address, whether it starts still) for each row, the peer first."""
    url = "file://" + os.path.abspath(page)
    naive = "file://" + os.path.join(HERE, "naive_fire.html")
    return [
        ("naive JavaScript fire (the peer)", naive, False),
        ("the page, its defaults", url, False),
        ("the page, transparent, no controls", url + "?background=transparent&controls=0", False),
        ("the page, max-fps=30", url + "?max-fps=30", False),
        ("naive fire, every other display frame", naive + "?every=2", False),
        ("the page, paused (reduced motion)", url, True),
    ]


def descendants(root):
    """{pid: its --type (or "browser")} of root and every process under it."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, todo = {}, [root]
    while todo:
        pid = todo.pop()
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().replace(b"\0", b" ").split()
        except OSError:
            continue
        kind = next((a.split(b"=", 1)[1].decode() for a in args if a.startswith(b"--type=")),
                    "browser")
        found[pid] = kind
        todo.extend(child for child, parent in parents.items() if parent == pid)
    return found


def cpu_seconds(root, kinds=("renderer", "gpu-process")):
    """The CPU time so far of root's processes of those kinds."""
    total = 0
    for pid, kind in descendants(root).items():
        if kind in kinds:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except OSError:
                pass
    return total / TICKS


def measure(browser, url, still, seconds, warm_up):
    """(CPU seconds a second, frames a second) of the page at url; still:
    opened asking for reduced motion, which starts the page paused."""
    page = browser.open(url, WIDTH, HEIGHT, reduced_motion=still)
    try:
        page.wait_for(PAUSED if still else f"({PRESENTS}) >= 30", timeout=60)
        # The page's controls fade once the pointer has rested 3 s.
        time.sleep(warm_up)
        cpu, presents, start = cpu_seconds(browser.process.pid), page.evaluate(PRESENTS), \
            time.monotonic()
        time.sleep(seconds)
        cpu_after, presents_after, end = cpu_seconds(browser.process.pid), \
            page.evaluate(PRESENTS), time.monotonic()
    finally:
        page.close()
    return (cpu_after - cpu) / (end - start), (presents_after - presents) / (end - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--warm-up", type=float, default=3.5,
                        help="seconds before measuring: the page's controls fade after 3")
    args = parser.parse_args()
    table = rows(args.page)
    figures = {name: [] for name, _, _ in table}
    with chromium.Browser() as browser:
        for _ in range(args.rounds):
            for name, url, still in table:
                figures[name].append(measure(browser, url, still, args.seconds, args.warm_up))
    medians = {name: (statistics.median(c for c, _ in runs), statistics.median(f for _, f in runs))
               for name, runs in figures.items()}
    peer = medians[table[0][0]][0]
    print(f"Chromium at {WIDTH} x {HEIGHT}, renderer and GPU processes, median of "
          f"{args.rounds} rounds of {args.seconds:g} s")
    print()
    print("| page | frames/s | CPU % of a core | µs a frame | to the peer |")
    print("|---|---:|---:|---:|---:|")
    for name, _, _ in table:
        cpu, rate = medians[name]
        per_frame = cpu / rate * 1e6 if rate else 0
        print(f"| {name} | {rate:.1f} | {100 * cpu:.1f} | {per_frame:.0f} | "
              f"{cpu / peer if peer else 0:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
