"""What cindrel-term costs in tmux: the CPU of the player and of the tmux
server, the frames a second and the bytes each frame writes, at each size,
colour depth and speed, read from the player's --stats after a warm-up.
Each frame's bytes are bounded by those of the same picture written whole
(measured by making the player redraw everything once, as after fg): a
frame of changes that cost more would be a fault, and "within" says NO.

usage: term_bytes.py --build BUILD [--sizes 200x60 80x24] [--speeds 30 60]
                     [--colours 24 256] [--seconds 5] [--warm-up STEPS]
"""
import argparse
import os
import shlex
import signal
import tempfile
import time

import harness
import tmux


def fresh_stats(path, after):
    """The first stats the player writes after clock_us `after`."""
    return harness.poll(lambda: tmux.read_stats(path), lambda s: s.get("clock_us", -1) > after,
                        "the player's stats renewed")


def measure(server, player, folder, columns, rows, colours, speed, seconds, warm_up):
    stats = os.path.join(folder, f"{columns}x{rows}-{colours}-{speed}")
    env = "COLORTERM=truecolor" if colours == 24 else "-u COLORTERM"
    name = f"bench-{columns}x{rows}-{colours}-{speed}"
    pane = server.window(name, f"env {env} {shlex.quote(player)} --seed 1 --speed {speed} "
                               f"--stats {shlex.quote(stats)}", columns, rows)
    harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= warm_up,
                 f"{name}: warmed up")
    start = fresh_stats(stats, tmux.read_stats(stats)["clock_us"])
    tmux_start = harness.cpu_ticks(server.pid())
    time.sleep(seconds)
    end = fresh_stats(stats, start["clock_us"])
    tmux_end = harness.cpu_ticks(server.pid())
    # Then the picture written whole once (as after fg), its bytes the
    # bound of a frame's.
    pid = tmux.children(server.pane_pid(pane), "cindrel-term") or [server.pane_pid(pane)]
    os.kill(pid[0], signal.SIGCONT)
    whole = harness.poll(lambda: tmux.read_stats(stats),
                         lambda s: s.get("whole_bytes", 0) != end["whole_bytes"],
                         f"{name}: a whole frame")["whole_bytes"]
    server.send(pane, "q")
    elapsed = (end["clock_us"] - start["clock_us"]) / 1e6
    presents = end["presents"] - start["presents"]
    per_frame = (end["bytes"] - start["bytes"]) / presents if presents else 0
    return {
        "size": f"{columns} × {rows}",
        "colours": "24-bit" if colours == 24 else "256",
        "speed": speed,
        "frames/s": f"{presents / elapsed:.1f}",
        "bytes/frame": f"{per_frame:.0f}",
        "whole frame": f"{whole}",
        "writes/frame": f"{(end['writes'] - start['writes']) / presents:.1f}" if presents else "0",
        "KB/s": f"{(end['bytes'] - start['bytes']) / elapsed / 1000:.0f}",
        "player CPU %": f"{(end['cpu_us'] - start['cpu_us']) / elapsed / 1e4:.1f}",
        "tmux CPU %": f"{(tmux_end - tmux_start) / harness.TICK / elapsed * 100:.1f}",
        "dropped": end["dropped"] - start["dropped"],
        "within": "yes" if presents and per_frame <= whole else "NO",
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the native build tree")
    parser.add_argument("--sizes", nargs="+", default=["200x60", "80x24"])
    parser.add_argument("--speeds", nargs="+", type=int, default=[30, 60])
    parser.add_argument("--colours", nargs="+", type=int, default=[24, 256], choices=[24, 256])
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--warm-up", type=int, default=200,
                        help="steps before measuring: the flames take some 100 to rise")
    args = parser.parse_args()
    player = os.path.abspath(os.path.join(args.build, "bin", "cindrel-term"))
    server = tmux.Server(f"cindrel-bench-{os.getpid()}")
    rows = []
    try:
        with tempfile.TemporaryDirectory(prefix="cindrel-term-bench-") as folder:
            for size in args.sizes:
                columns, height = map(int, size.split("x"))
                for colours in args.colours:
                    for speed in args.speeds:
                        rows.append(measure(server, player, folder, columns, height, colours, speed,
                                            args.seconds, args.warm_up))
    finally:
        server.close()
    columns = list(rows[0])
    figures = {"speed", "frames/s", "bytes/frame", "whole frame", "writes/frame", "KB/s",
               "player CPU %",
               "tmux CPU %", "dropped"}
    print("| " + " | ".join(columns) + " |")
    print("|" + "|".join("---:" if c in figures else "---" for c in columns) + "|")
    for row in rows:
        print("| " + " | ".join(str(row[c]) for c in columns) + " |")


if __name__ == "__main__":
    main()
