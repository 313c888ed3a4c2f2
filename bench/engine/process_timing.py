"""Whole-process timing of the engine: firerender against plainrender, a
straightforward implementation of the fire written apart from the engine,
from its description alone (reference/plainrender.cpp).

usage: process_timing.py [--build DIR] [--frames N] [--rounds R] [--seed S]
                         [--repetitions N] [--min-time S]

First both must print the same checksums for the seed over 300 frames. Then
each runs with --frames N and with --frames 0, in turn, R rounds; a frame
costs the median CPU time (user + system) of the N-frame runs less that of
the 0-frame runs, over N. fire_bench, run last, gives the in-process figures
of the same machine and moment to compare with (N repetitions of at least
S seconds each). Short form for the test suite:
--frames 300 --rounds 1 --repetitions 1 --min-time 0.05.
"""
import argparse
import os
import statistics
import subprocess
import sys


def cpu_seconds(command):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command} failed")
    return usage.ru_utime + usage.ru_stime


def checksums(program, seed):
    return subprocess.run([program, "--seed", str(seed), "--frames", "300", "--checksum"],
                          check=True, capture_output=True, text=True).stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build", "native"))
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seed", type=int, default=12345)
    parser.add_argument("--repetitions", type=int, default=5, help="of each fire_bench case")
    parser.add_argument("--min-time", type=float, default=0.3,
                        help="seconds of each fire_bench repetition, at the least")
    args = parser.parse_args()

    binaries = os.path.join(args.build, "bin")
    programs = {name: os.path.join(binaries, name) for name in ("firerender", "plainrender")}
    if checksums(programs["firerender"], args.seed) != checksums(programs["plainrender"], args.seed):
        print("firerender and plainrender draw different frames", file=sys.stderr)
        return 1

    runs = {(name, frames): [] for name in programs for frames in (args.frames, 0)}
    for _ in range(args.rounds):
        for name, program in programs.items():
            for frames in (args.frames, 0):
                runs[name, frames].append(
                    cpu_seconds([program, "--seed", str(args.seed), "--frames", str(frames)]))

    per_frame = {name: (statistics.median(runs[name, args.frames]) -
                        statistics.median(runs[name, 0])) / args.frames * 1e6
                 for name in programs}
    print(f"| process | µs per frame ({args.frames} frames, median of {args.rounds}) |")
    print("|---|---:|")
    for name in programs:
        print(f"| {name} | {per_frame[name]:.1f} |")
    print(f"| speed-up | {per_frame['plainrender'] / per_frame['firerender']:.1f}× |")

    bench = os.path.join(binaries, "fire_bench")
    if os.path.exists(bench):
        print()
        print("fire_bench, the same machine just after:")
        subprocess.run([bench, "--benchmark_filter=BM_UpdateFire$|BM_Straightforward",
                        f"--benchmark_repetitions={args.repetitions}",
                        f"--benchmark_min_time={args.min_time}",
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_report_aggregates_only=true"], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
