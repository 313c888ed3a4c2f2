"""cindrel-term against Debian's cacafire (caca-utils), each at its
defaults, taking turns in panes of one tmux server at each size: the CPU
of the program and of the tmux server a second and per presented frame,
the bytes a frame, and the frames a second, where a frame is a burst of
output after 3 ms of quiet, the same rule for both (the pane's output as
tmux reads it, through pipe-pane). The last column is the program's CPU a
second, with tmux's, over cacafire's at the same size in the same round.

usage: term_vs_cacafire.py --build BUILD [--sizes 200x60 80x24] [--rounds 3]
                           [--seconds 5] [--warm-up 2] [--colours 24 256]
"""
import argparse
import os
import select
import shlex
import tempfile
import threading
import time

import harness
import tmux

QUIET = 0.003


class Bursts(threading.Thread):
    """Reads a pane's output from a FIFO, and keeps when each read came and
    how many bytes it brought."""

    def __init__(self, fifo):
        super().__init__(daemon=True)
        self.fifo = fifo
        self.reads = []
        self.done = False

    def run(self):
        fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            while not self.done:
                ready, _, _ = select.select([fd], [], [], 0.1)
                if ready:
                    data = os.read(fd, 1 << 20)
                    if data:
                        self.reads.append((time.monotonic(), len(data)))
        finally:
            os.close(fd)

    def between(self, start, end):
        """Frames and bytes whose reads came from start to end: a frame
        begins with a read after QUIET of none."""
        frames = count = 0
        last = None
        for at, size in self.reads:
            if last is None or at - last > QUIET:
                if start <= at < end:
                    frames += 1
            if start <= at < end:
                count += size
            last = at
        return frames, count


def measure(server, folder, name, command, columns, rows, seconds, warm_up):
    fifo = os.path.join(folder, f"{name}.fifo")
    if os.path.exists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    reader = Bursts(fifo)
    reader.start()
    pane = server.window(name, f"exec {command}", columns, rows)
    server.run("pipe-pane", "-O", "-t", pane, f"exec cat > {shlex.quote(fifo)}")
    pid = server.pane_pid(pane)
    time.sleep(warm_up)
    start, program_start, tmux_start = time.monotonic(), harness.cpu_ticks(pid), \
        harness.cpu_ticks(server.pid())
    time.sleep(seconds)
    end, program_end, tmux_end = time.monotonic(), harness.cpu_ticks(pid), \
        harness.cpu_ticks(server.pid())
    server.kill_pane(pane)
    reader.done = True
    reader.join()
    frames, count = reader.between(start, end)
    elapsed = end - start
    program = (program_end - program_start) / harness.TICK
    shared = (tmux_end - tmux_start) / harness.TICK
    return {
        "frames/s": frames / elapsed,
        "bytes/frame": count / frames if frames else 0,
        "program": program / elapsed,
        "tmux": shared / elapsed,
        "per frame": (program + shared) / frames * 1000 if frames else 0,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the native build tree")
    parser.add_argument("--sizes", nargs="+", default=["200x60", "80x24"])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--warm-up", type=float, default=2.0,
                        help="seconds before measuring: the flames take some to rise")
    parser.add_argument("--colours", nargs="+", type=int, default=[24, 256], choices=[24, 256])
    parser.add_argument("--cacafire", default="cacafire")
    args = parser.parse_args()
    player = shlex.quote(os.path.abspath(os.path.join(args.build, "bin", "cindrel-term")))
    programs = [("cacafire", shlex.quote(args.cacafire))]
    for colours in args.colours:
        env = "COLORTERM=truecolor" if colours == 24 else "-u COLORTERM"
        programs.append((f"cindrel-term {'24-bit' if colours == 24 else '256'}",
                         f"env {env} LC_ALL=C.UTF-8 {player} --seed 1"))
    server = tmux.Server(f"cindrel-vs-cacafire-{os.getpid()}")
    results = {}
    try:
        with tempfile.TemporaryDirectory(prefix="cindrel-vs-cacafire-") as folder:
            for round in range(args.rounds):
                for size in args.sizes:
                    columns, rows = map(int, size.split("x"))
                    for n, (name, command) in enumerate(programs):
                        results.setdefault((size, name), []).append(measure(
                            server, folder, f"r{round}-{size}-{n}", command, columns, rows,
                            args.seconds, args.warm_up))
    finally:
        server.close()

    def mean(size, name, key):
        runs = results[(size, name)]
        return sum(r[key] for r in runs) / len(runs)

    print("| size | program | frames/s | bytes/frame | program CPU % | tmux CPU % "
          "| CPU ms/frame | CPU/s × cacafire's |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for size in args.sizes:
        peer = mean(size, "cacafire", "program") + mean(size, "cacafire", "tmux")
        for name, _ in programs:
            both = mean(size, name, "program") + mean(size, name, "tmux")
            print(f"| {size.replace('x', ' × ')} | {name} | {mean(size, name, 'frames/s'):.1f} "
                  f"| {mean(size, name, 'bytes/frame'):.0f} | {mean(size, name, 'program') * 100:.1f} "
                  f"| {mean(size, name, 'tmux') * 100:.1f} | {mean(size, name, 'per frame'):.2f} "
                  f"| {both / peer if peer else 0:.2f} |")


if __name__ == "__main__":
    main()
