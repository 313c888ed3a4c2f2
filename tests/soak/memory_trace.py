"""Traces one Cindrel program's memory under Wine on an X display over many
phases of one kind of soak action, or of none: after the soak's warm-up, one
line per phase, each read at the soak's normal size after two rate updates.
It is how the 64-bit working set's growth was told from a leak (see
docs/soak.md); it measures and prints, and checks nothing.

usage: memory_trace.py --program EXE --driver EXE [--wine RUNNER] [--threaded]
                       [--kind idle|resize|about|menu|minimise] [--phases N]
                       [--count N] [--seconds S] [--seed N] [--fixed-malloc]

--count: actions per phase; --seconds: the length of an idle phase;
--fixed-malloc: run with the soak's fixed malloc threshold (without it, with
glibc's own). WINEPREFIX and DISPLAY come from the environment.
"""
import os
import sys
import time
import unittest

import harness
import programs
import soak_actions
from soak_actions import NORMAL_CLIENT, shown

ARGS = None

PROC_FIELDS = ("VmRSS", "RssAnon", "RssFile", "VmData")


class Trace(soak_actions.SoakBase):
    @property
    def args(self):
        return ARGS

    def test_trace(self):
        args = self.args
        self.linux_pid = harness.wine_process(args.program)
        self.start_actions()
        act = {"resize": self.do_resize, "about": self.do_about, "menu": self.do_menu,
               "minimise": self.do_minimise}.get(args.kind)
        self.warm_up()
        began = time.monotonic()
        header = ["phase", "seconds", "working set", "pagefile usage", "GDI table",
                  *PROC_FIELDS]
        print("\n" + " | ".join(header), flush=True)
        for phase in range(args.phases + 1):
            if phase > 0 and act is None:
                time.sleep(args.seconds)
            elif phase > 0:
                for _ in range(args.count):
                    act()
            self.resize(*NORMAL_CLIENT)
            self.wait_next_tick()
            self.wait_next_tick()
            working_set, _, pagefile, _ = self.driver.ints("memory")
            table = self.driver.cmd("gditable")
            proc = harness.proc_memory(self.linux_pid)
            row = [str(phase), f"{time.monotonic() - began:.0f}", shown(working_set, "MiB"),
                   shown(pagefile, "MiB"), table,
                   *(shown(proc[name], "MiB") for name in PROC_FIELDS)]
            print(" | ".join(row), flush=True)
        self.driver.reply("close 60000", timeout=120)


def main():
    global ARGS
    parser = harness.argument_parser(__doc__)
    programs.add_program_arguments(parser)
    parser.add_argument("--kind", default="idle",
                        choices=["idle", "resize", "about", "menu", "minimise"])
    parser.add_argument("--phases", type=int, default=10)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--seed", type=int, default=time.time_ns() % 1000003)
    parser.add_argument("--fixed-malloc", action="store_true")
    ARGS = args = parser.parse_args()
    harness.require_display_and_prefix()
    if args.fixed_malloc:
        os.environ.setdefault(*soak_actions.FIXED_MALLOC_THRESHOLD)
    print(f"{args.kind}, seed {args.seed}, "
          f"{'fixed' if args.fixed_malloc else 'glibc'} malloc threshold", flush=True)
    unittest.main(argv=[sys.argv[0], "Trace.test_trace"], verbosity=1)


if __name__ == "__main__":
    main()
