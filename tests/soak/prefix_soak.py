"""Makes fresh Wine prefixes of both kinds, over and over, under the loads a
shared CI machine puts on the first use of Wine in a run, and prints how
often the prefix step failed under each.

usage: prefix_soak.py [--tool SCRIPT] [--runs N] [--jobs N]
                      [--conditions NAME,...] [--kinds win32,win64]
                      [--display N] [--program EXE] [--work DIR] [--strace]

Conditions (each a row per kind in the table):
  quiet       nothing else
  busy        two busy loops per processor
  neighbour   another Wine program started on its own prefix and display,
              closed and its wineserver ended, over and over
  both        busy and neighbour together
  pair        a win32 and a win64 prefix started at the same moment, as the
              test command's two Windows suites start side by side
  pair-both   pair, under busy and neighbour
  served      the directory already holds a prefix emptied of its files
              whose wineserver still runs with its programs (what a prefix
              removed or half-made under a running Wine leaves): a Wine
              program started there finds the prefix booted, and fails

Each run makes a prefix in a fresh directory with the tool (cmake/wine-prefix
by default: pass another to compare), then checks it from outside: the tool
said 0, the prefix is of the kind asked for, and a Windows program run in it
returns the exit code it was told to. A run that fails keeps its output, its
listing and the Wine processes of the moment in the work folder (the
prefixes themselves are removed: some 600 MB each). A run is not made while
less than 8 GiB is free there. --jobs runs
that many makings of a condition at once (more load, and prefixes started
together). Nothing here waits for a fixed time except the neighbour's
period, which is the load itself.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import types

import harness
import load

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONDITIONS = ["quiet", "busy", "neighbour", "both", "pair", "pair-both", "served"]
LOADS = {"quiet": (False, False), "busy": (True, False), "neighbour": (False, True),
         "both": (True, True), "pair": (False, False), "pair-both": (True, True),
         "served": (False, False)}
MIN_FREE = 8 * 2**30
QUIET_WINE = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# The exit code the check program is asked to return: not 0, so that a
# program that never ran cannot pass for one that did.
CHECK_CODE = 7


def wine_processes():
    """ps lines of every Wine process on the machine, for a failure's record."""
    result = subprocess.run(["ps", "-eo", "pid,ppid,etimes,args"], capture_output=True, text=True)
    return "\n".join(line for line in result.stdout.splitlines()
                     if "wine" in line or "\\" in line or line.lstrip().startswith("PID"))


def prefix_runs(path, program):
    """Whether a Windows program of that name runs in the prefix at path."""
    return bool(harness.prefix_processes(path, lambda argv0: argv0.endswith(b"\\" + program)))


def check_prefix(path, kind, env):
    """What is wrong with a prefix the tool says it made, or None."""
    windows = os.path.join(path, "drive_c", "windows")
    if not os.path.isfile(os.path.join(windows, "system32", "kernel32.dll")):
        return "no C:\\windows\\system32\\kernel32.dll"
    if os.path.isdir(os.path.join(windows, "syswow64")) != (kind == "win64"):
        return f"not a {kind} prefix (syswow64 {'missing' if kind == 'win64' else 'present'})"
    result = subprocess.run(["wine", "cmd", "/c", f"exit {CHECK_CODE}"], env=env,
                            capture_output=True, text=True, timeout=600)
    if result.returncode != CHECK_CODE:
        return (f"cmd /c exit {CHECK_CODE} returned {result.returncode}: "
                f"{(result.stdout + result.stderr).strip()}")
    return None


def serve_emptied_prefix(path, kind, env):
    """Leaves at path a directory whose wineserver runs a booted prefix's
    programs while the prefix's files are gone; returns the program that
    keeps it running."""
    subprocess.run(["wineboot", "-i"], env=dict(env, WINEARCH=kind), capture_output=True,
                   timeout=600, check=True)
    holder = subprocess.Popen(["wine", "cmd", "/c", "ping -n 900 127.0.0.1 >nul"], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while not prefix_runs(path, b"cmd.exe"):
        if holder.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("the program holding the prefix did not start")
        time.sleep(0.1)
    # Moved aside rather than removed: the running programs keep writing.
    aside = os.path.join(os.path.dirname(path), "moved-aside")
    os.mkdir(aside)
    for name in os.listdir(path):
        if name != "wineserver":
            os.rename(os.path.join(path, name), os.path.join(aside, name))
    return holder


def make_one(args, kind, work, label):
    """Makes and checks one fresh prefix; (seconds, problem or None)."""
    # A prefix takes some 600 MB, and a full disk fails wineboot too (with
    # the same exit code): a run that would fill it is not counted.
    free = shutil.disk_usage(work).free
    if free < MIN_FREE:
        return 0.0, f"not run: only {free / 2**30:.1f} GiB free in {work}"
    home = tempfile.mkdtemp(prefix=f"{label}-{kind}-", dir=work)
    path = os.path.join(home, "prefix")
    env = dict(os.environ, WINEPREFIX=path, **QUIET_WINE)
    env.pop("WINEARCH", None)
    holder = None
    try:
        if label.startswith("served"):
            holder = serve_emptied_prefix(path, kind, env)
    except (OSError, RuntimeError, subprocess.SubprocessError) as error:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=120)
        if holder:
            holder.kill()
            holder.wait()
        return 0.0, f"the soak could not set the condition up: {error} ({home})"
    command = [args.tool, path, kind]
    if args.strace:
        command = ["strace", "-f", "-tt", "-o", os.path.join(home, "strace.txt"), *command]
    started = time.monotonic()
    try:
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=1200)
        output, code = result.stdout + result.stderr, result.returncode
    except subprocess.TimeoutExpired as expired:
        output, code = f"{expired.stdout or ''}{expired.stderr or ''}\n(timed out)", None
    seconds = time.monotonic() - started
    problem = None
    if code != 0:
        problem = f"the tool returned {code}"
    else:
        try:
            problem = check_prefix(path, kind, dict(env, WINEARCH=kind))
        except subprocess.TimeoutExpired:
            problem = "the check program did not end"
    if problem:
        with open(os.path.join(home, "failure.txt"), "w") as f:
            f.write(f"{problem}\nafter {seconds:.2f} s\n\n---- output\n{output}\n"
                    f"---- Wine processes\n{wine_processes()}\n---- listing\n")
            f.flush()
            subprocess.run(["ls", "-laR", home], stdout=f, stderr=subprocess.STDOUT)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=120)
    if holder:
        holder.kill()
        holder.wait()
    if problem:
        # failure.txt keeps the output and the listing; the prefixes go.
        subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=120)
        for name in os.listdir(home):
            if name != "failure.txt":
                target = os.path.join(home, name)
                if os.path.isdir(target) and not os.path.islink(target):
                    shutil.rmtree(target, ignore_errors=True)
                else:
                    os.unlink(target)
    else:
        # The server goes before the folder does, so that no server of a
        # removed prefix outlives it; then its socket folder (Debian's Wine
        # names one per prefix, in the prefix's wineserver file).
        subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=120)
        try:
            with open(os.path.join(path, "wineserver")) as f:
                server_dir = f.read().strip()
            if server_dir.startswith("wine-"):
                shutil.rmtree(os.path.join(os.environ.get("TMPDIR", "/tmp"), server_dir),
                              ignore_errors=True)
        except OSError:
            pass
        shutil.rmtree(home, ignore_errors=True)
    return seconds, problem and f"{problem} ({home})"


def run_condition(args, condition, work, results):
    """Runs args.runs makings of each kind under the condition's load."""
    busy, neighbour = LOADS[condition]
    loops, stop, other = [], threading.Event(), None
    if busy:
        loops = load.busy_loops(2 * len(os.sched_getaffinity(0)), None)
    if neighbour:
        options = types.SimpleNamespace(program=args.program, period=args.period,
                                        wine="wine", display=args.display)
        other = threading.Thread(target=load.other_wine_program, args=(options, None, stop))
        other.start()
    lock = threading.Lock()
    pending = list(range(args.runs))

    def record(kind, outcome):
        with lock:
            results.setdefault((condition, kind), []).append(outcome)
            seconds, problem = outcome
            print(f"  {condition:<10} {kind}: {'FAILED ' + problem if problem else 'ok'}"
                  f" ({seconds:.1f} s)", flush=True)

    def worker():
        while True:
            with lock:
                if not pending:
                    return
                run = pending.pop()
            label = f"{condition}{run}"
            if condition.startswith("pair"):
                pair = [threading.Thread(target=lambda k=kind: record(k, make_one(args, k, work, label)))
                        for kind in args.kinds]
                for thread in pair:
                    thread.start()
                for thread in pair:
                    thread.join()
            else:
                for kind in args.kinds:
                    record(kind, make_one(args, kind, work, label))

    try:
        workers = [threading.Thread(target=worker) for _ in range(args.jobs)]
        for thread in workers:
            thread.start()
        for thread in workers:
            thread.join()
    finally:
        stop.set()
        for loop in loops:
            loop.kill()
            loop.wait()
        if other:
            other.join()


def print_table(results, conditions, kinds):
    print("\n| condition | prefix | runs | failed | not run (disk) | median s | longest s |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for condition in conditions:
        for kind in kinds:
            outcomes = results.get((condition, kind), [])
            made = [(seconds, problem) for seconds, problem in outcomes
                    if not (problem or "").startswith("not run")]
            if not outcomes:
                continue
            times = [seconds for seconds, _ in made] or [0.0]
            failed = sum(1 for _, problem in made if problem)
            print(f"| {condition} | {kind} | {len(made)} | {failed} | {len(outcomes) - len(made)} | "
                  f"{statistics.median(times):.1f} | {max(times):.1f} |")
    failures = [(c, k, p) for (c, k), outcomes in results.items() for _, p in outcomes
                if p and not p.startswith("not run")]
    for condition, kind, problem in failures:
        print(f"failed: {condition} {kind}: {problem}")
    return len(failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(TREE, "cmake", "wine-prefix"),
                        help="the prefix tool, called as TOOL DIR KIND")
    parser.add_argument("--runs", type=int, default=8, help="makings of each kind per condition")
    parser.add_argument("--jobs", type=int, default=1, help="makings of a condition at once")
    parser.add_argument("--conditions", default=",".join(CONDITIONS))
    parser.add_argument("--kinds", default="win32,win64")
    parser.add_argument("--display", type=int, default=99,
                        help="the first X display number the neighbour may take")
    parser.add_argument("--program", default="notepad",
                        help="the neighbour's Windows program (default: Wine's notepad)")
    parser.add_argument("--period", type=float, default=4.0,
                        help="seconds the neighbour's program runs each time")
    parser.add_argument("--work", help="where the prefixes are made (default: a new folder in /tmp)")
    parser.add_argument("--strace", action="store_true", help="record each making with strace -f")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    args.kinds = args.kinds.split(",")
    conditions = args.conditions.split(",")
    for condition in conditions:
        if condition not in LOADS:
            parser.error(f"unknown condition {condition!r}: one of {', '.join(CONDITIONS)}")
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="prefix-soak-")
    os.makedirs(work, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    print(f"prefix soak: {args.tool}, {args.runs} runs of {', '.join(args.kinds)} per condition, "
          f"{args.jobs} at once, in {work}", flush=True)
    results = {}
    for condition in conditions:
        run_condition(args, condition, work, results)
    sys.exit(1 if print_table(results, conditions, args.kinds) else 0)


if __name__ == "__main__":
    main()
