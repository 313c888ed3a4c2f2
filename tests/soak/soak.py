"""Soak, contention and recovery runs of one Cindrel program, for real under
Wine on an X display, worked from outside by e2e_driver.exe as the
end-to-end suite works it (through the harness both share).

usage: soak.py --program EXE --driver EXE [--wine RUNNER] [--threaded]
               [--long] [--seed N] [unittest options]

Soak: many resizes to random sizes, minimise/restore cycles, About box
cycles, menu openings and a stretch of plain running, in an order drawn at
random. Afterwards the program must still draw (GDI and X screen), show an
even rate above zero, have grown in memory and objects by no more than small
bounds between the end of a warm-up and the end, and end with 0 when closed.

Contention: many resizes, bursts of resizes and About boxes while the
program draws. Every command must be answered, every frame must be drawn at
a size that was set (never the width of one size with the height of
another), and the program must end with 0.

Recovery: rounds of resizes to the largest size, to no room for the image
and back to a normal size, with the program confined to two processors kept
busy by loops; after each round the fire must fill the image area again, and
the program must end with 0.

Without --long all three are short enough for the test suite; --long is
the soak to run by hand (over ten minutes per program). Every random choice
comes from the printed seed; --seed repeats a run. WINEPREFIX and DISPLAY
come from the environment.
"""
import dataclasses
import os
import sys
import time
import unittest

import harness
import load
import programs
import soak_actions
from harness import FIRE_HEIGHT, FIRE_WIDTH, poll
from programs import fire_layout_problems
from soak_actions import FIXED_MALLOC_THRESHOLD, MiB, NORMAL_CLIENT, shown

ARGS = None


@dataclasses.dataclass(frozen=True)
class Plan:
    resizes: int
    minimise_cycles: int
    about_cycles: int
    menu_cycles: int
    run_seconds: float       # the program left alone, at a normal size
    sample_seconds: float    # how often the rate and memory are read meanwhile
    contention_rounds: int


SHORT = Plan(resizes=150, minimise_cycles=10, about_cycles=6, menu_cycles=10,
             run_seconds=20, sample_seconds=5, contention_rounds=24)
LONG = Plan(resizes=2000, minimise_cycles=200, about_cycles=200, menu_cycles=200,
            run_seconds=600, sample_seconds=30, contention_rounds=300)

# How much may grow from the end of the warm-up to the end of the soak,
# both read at the normal size after the rate has been shown twice.
# (name, where it comes from, unit, bound)
GAUGES = [
    ("working set", "K32GetProcessMemoryInfo", "MiB", 2 * MiB),
    ("pagefile usage", "K32GetProcessMemoryInfo", "MiB", 2 * MiB),
    ("private usage", "K32GetProcessMemoryInfo", "MiB", 2 * MiB),
    ("GDI objects", "GetGuiResources(GR_GDIOBJECTS)", "", 10),
    ("GDI handle table entries", "the PEB's GdiSharedHandleTable", "", 10),
    ("USER objects", "GetGuiResources(GR_USEROBJECTS)", "", 10),
    ("kernel handles", "GetProcessHandleCount", "", 10),
    ("windows, children included", "EnumWindows, EnumChildWindows", "", 0),
    ("VmRSS", "/proc/PID/status of the program", "MiB", 2 * MiB),
    ("threads", "/proc/PID/status of the program", "", 0),
    ("open files", "/proc/PID/fd of the program", "", 2),
    ("wineserver VmRSS", "/proc/PID/status of the prefix's wineserver", "MiB", 2 * MiB),
    ("wineserver open files", "/proc/PID/fd of the prefix's wineserver", "", 5),
]

# And each kind of GDI object on its own (the driver's gdikinds), so that a
# leak of one object per About box shows among the others. Some kinds go up
# and down by two with what was last open (an About box's fonts, a menu's
# pens), and Wine keeps a cache of up to 64 window DCs, which it fills as
# windows first paint: the warm-up paints every window once, so that the
# cache is as full at the first measure as it will ever be.
GDI_KIND_BOUND = 3
GDI_KIND_NAMES = {"01": "DCs", "04": "regions", "09": "bitmaps", "0a": "fonts", "10": "brushes",
                  "30": "pens", "41": "memory DCs", "50": "extended pens"}


def kind_changes(start, end):
    """(kind, count at the start, count at the end) for every kind of GDI
    object seen in either measure; a kind is named by its number in the
    table (80 added for stock objects) and what it is, where known."""
    a, b = start["GDI kinds"], end["GDI kinds"]
    return [(f"{kind} ({GDI_KIND_NAMES[kind]})" if kind in GDI_KIND_NAMES else kind,
             int(a.get(kind, 0)), int(b.get(kind, 0))) for kind in sorted(set(a) | set(b))]


# ---- reporting -------------------------------------------------------------

def markdown_table(title, header, rows):
    cells = [header] + [[str(c) for c in row] for row in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]

    def line(row):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |"

    text = [f"\n{title}\n", line(cells[0]), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    text += [line(row) for row in cells[1:]]
    print("\n".join(text), flush=True)


@dataclasses.dataclass
class Reading:
    value: int = None   # None: not measured
    note: str = ""      # why not, or what the value means


class Base(soak_actions.SoakBase):
    @property
    def args(self):
        return ARGS


class Soak(Base):
    def test_soak(self):
        plan = LONG if self.args.long else SHORT
        print(f"\nsoak of {os.path.basename(self.args.program)}: {'long' if self.args.long else 'short'}"
              f" form, seed {self.seed}", flush=True)
        self.linux_pid = harness.wine_process(self.args.program)
        self.server_pid = harness.wineserver_process()
        self.start_actions()
        self.samples = []

        self.warm_up()
        start = self.measure()

        actions = (["resize"] * plan.resizes + ["minimise"] * plan.minimise_cycles
                   + ["about"] * plan.about_cycles + ["menu"] * plan.menu_cycles)
        self.rng.shuffle(actions)
        began = time.monotonic()
        for n, action in enumerate(actions):
            try:
                getattr(self, "do_" + action)()
            except AssertionError as e:
                raise AssertionError(f"action {n} ({action}, seed {self.seed}), after "
                                     f"{'; '.join(self.history)}: {e}") from None
            if n % 100 == 0:
                self.samples.append(self.measure())
        acted = time.monotonic() - began

        self.run_alone(plan)
        self.check_still_drawing()
        end = self.measure()
        exit_reply = self.driver.reply("close 60000", timeout=120)

        self.report(start, end, exit_reply, acted)
        self.assertEqual(exit_reply, "ok 0", "exit code after closing the main window")
        grown = [f"{name}: {shown(start[name].value, unit)} -> {shown(end[name].value, unit)}"
                 for name, _, unit, bound in GAUGES
                 if start[name].value is not None and end[name].value is not None
                 and end[name].value - start[name].value > bound]
        grown += [f"GDI objects of kind {kind}: {start_n} -> {end_n}"
                  for kind, start_n, end_n in kind_changes(start, end)
                  if end_n - start_n > GDI_KIND_BOUND]
        self.assertFalse(grown, "grew beyond its bound: " + "; ".join(grown))

    # ---- phases ------------------------------------------------------------

    def run_alone(self, plan):
        self.resize(*NORMAL_CLIENT)
        began = time.monotonic()
        end = began + plan.run_seconds
        self.rates_read = 0
        while time.monotonic() < end:
            time.sleep(max(0.0, min(plan.sample_seconds, end - time.monotonic())))
            self.assertGreater(self.rate(), 0, "the rate while the program runs alone")
            self.rates_read += 1
            self.samples.append(self.measure())
        self.run_took = time.monotonic() - began

    def check_still_drawing(self):
        width, height = NORMAL_CLIENT
        image_height = height - self.bar
        self.resize(width, height)
        self.assert_docked(width, height)
        self.assert_fire_fills(width, image_height, "at the end")
        left, top, right, bottom = self.driver.ints("clientrect")
        self.assertEqual((right - left, bottom - top), (width, height))
        poll(lambda: self.screen((left, top, right, top + image_height)),
             lambda c: not fire_layout_problems(c, width, image_height),
             f"the X screen shows the fire over the {width}x{image_height} image area at the end")
        # A render thread's frame under way when the window shrank may reach
        # over the status bar; it must be repainted away, not stay.
        poll(lambda: self.screen((left, top + image_height, right, bottom)),
             lambda bar: bar.count == 0, "no fire stays on the status bar on screen")
        self.wait_rate_above_zero("the rate is above zero at the end")
        self.assertGreater(self.wait_next_tick(), 0)
        self.assertGreater(self.wait_next_tick(), 0)

    # ---- measures ----------------------------------------------------------

    def measure(self):
        working_set, _, pagefile, private = self.driver.ints("memory")
        gdi, user, handles, gdi_error, user_error = self.driver.ints("objects")
        table = self.driver.reply("gditable")
        kinds = self.driver.reply("gdikinds")
        _, windows = self.driver.ints("windows")
        rss, threads, files = harness.proc_status(self.linux_pid)
        server_rss, _, server_files = harness.proc_status(self.server_pid)

        def memory(value):
            return Reading(value) if value > 0 else Reading(None, "0: not reported")

        def objects(value, error):
            return Reading(value) if error == 0 else Reading(None, f"refused, error {error}")

        return {
            "working set": memory(working_set),
            "pagefile usage": memory(pagefile),
            "private usage": memory(private),
            "GDI objects": objects(gdi, gdi_error),
            "GDI handle table entries": (Reading(int(table[3:])) if table.startswith("ok ")
                                         else Reading(None, table)),
            "USER objects": objects(user, user_error),
            "kernel handles": (Reading(handles) if handles > 0 else
                               Reading(None, "refused" if handles < 0 else "0: not counted")),
            "windows, children included": Reading(windows),
            "VmRSS": Reading(rss),
            "threads": Reading(threads),
            "open files": Reading(files),
            "wineserver VmRSS": Reading(server_rss),
            "wineserver open files": Reading(server_files),
            "GDI kinds": (dict(word.split(":") for word in kinds.split()[1:])
                          if kinds.startswith("ok") else {}),
        }

    def report(self, start, end, exit_reply, acted):
        rows = sorted(self.done.items())
        rows.append(("(all the above, shuffled; seconds)", f"{acted:.0f}"))
        rows.append(("rate read while running alone (even, above 0)", self.rates_read))
        rows.append(("seconds running alone", f"{self.run_took:.0f}"))
        rows.append(("key presses lost by Wine and made again",
                     self.keys_pressed_again))
        rows.append(("exit code on closing", exit_reply[3:] if exit_reply.startswith("ok ")
                     else exit_reply))
        markdown_table(f"What the soak did ({os.path.basename(self.args.program)}, seed {self.seed})",
                       ["action", "count"], rows)

        rows = []
        for kind, start_n, end_n in kind_changes(start, end):
            rows.append((f"GDI objects of kind {kind}", "gdikinds", start_n, end_n, "",
                         f"+{GDI_KIND_BOUND}",
                         "ok" if end_n - start_n <= GDI_KIND_BOUND
                         else f"GREW by {end_n - start_n}"))
        for name, source, unit, bound in GAUGES:
            a, b = start[name], end[name]
            if a.value is None or b.value is None:
                rows.append((name, source, a.note or shown(a.value, unit),
                             b.note or shown(b.value, unit), "", "-", "not measured"))
                continue
            peak = max(s[name].value for s in self.samples + [start, end])
            grew = b.value - a.value
            rows.append((name, source, shown(a.value, unit), shown(b.value, unit),
                         shown(peak, unit), f"+{shown(bound, unit)}",
                         "ok" if grew <= bound else f"GREW by {shown(grew, unit)}"))
        markdown_table("What it measured (after the warm-up, at the end)",
                       ["measure", "from", "start", "end", "highest seen (any size)", "bound",
                        "verdict"],
                       rows)


class Contention(Base):
    """Sizes changed under the drawing: in CindrelMT the render thread reads
    the size under the lock that WM_SIZE takes, while it draws flat out."""

    ROUNDS = ("single", "burst", "single", "about")

    def setUp(self):
        super().setUp()
        # Image sizes where the fire shows whole (see soak_actions.fire_shows_whole).
        self.w_range = (FIRE_WIDTH, self.max_w)
        self.h_range = (FIRE_HEIGHT, self.max_h - self.bar)
        self.captures = self.torn_checks = self.late_frames = self.most_captures = 0
        self.done = {}

    def test_resizes_and_about_boxes_while_drawing(self):
        plan = LONG if self.args.long else SHORT
        print(f"\ncontention run of {os.path.basename(self.args.program)}, seed {self.seed}", flush=True)
        current = (400, 250)
        self.resize(current[0], current[1] + self.bar)
        self.assert_fire_fills(*current, "at the start")
        for n in range(plan.contention_rounds):
            kind = self.ROUNDS[n % len(self.ROUNDS)]
            try:
                current = getattr(self, "round_" + kind)(current)
            except AssertionError as e:
                raise AssertionError(f"round {n} ({kind}, seed {self.seed}): {e}") from None
            self.done[kind] = self.done.get(kind, 0) + 1
        exit_reply = self.driver.reply("close 60000", timeout=120)
        markdown_table(f"Contention ({os.path.basename(self.args.program)}, seed {self.seed})",
                       ["what", "count"],
                       [(f"rounds: {k}", v) for k, v in sorted(self.done.items())] + [
                           ("captures of the image area", self.captures),
                           ("checks of a capture against a torn size", self.torn_checks),
                           ("captures still showing the size before", self.late_frames),
                           ("most captures before the fire fitted a new size", self.most_captures),
                           ("exit code on closing", exit_reply[3:])])
        self.assertEqual(exit_reply, "ok 0", "exit code after closing the main window")

    # ---- sizes ---------------------------------------------------------------

    def next_size(self, old):
        """A size a third or more larger both ways where there is room, else
        a quarter or more smaller both ways, else any other size."""
        (ow, oh), (w_lo, w_hi), (h_lo, h_hi) = old, self.w_range, self.h_range
        grown = -(-ow * 4 // 3), -(-oh * 4 // 3)
        if grown[0] <= w_hi and grown[1] <= h_hi:
            return self.rng.randint(grown[0], w_hi), self.rng.randint(grown[1], h_hi)
        shrunk = ow * 3 // 4, oh * 3 // 4
        if shrunk[0] >= w_lo and shrunk[1] >= h_lo:
            return self.rng.randint(w_lo, shrunk[0]), self.rng.randint(h_lo, shrunk[1])
        return self.any_size()

    def any_size(self):
        return self.rng.randint(*self.w_range), self.rng.randint(*self.h_range)

    def set_image_size(self, size):
        self.resize(size[0], size[1] + self.bar)

    # ---- watching the frames -------------------------------------------------

    def watch(self, old, new):
        """Captures the new image area until the fire fits it. When the size
        grew by a third or more both ways, no capture may show a frame drawn
        with one side of the old size and the other of the new: in the larger
        area such a frame would show whole and could be told from a late frame
        of the old size and from the frames of the new one. When a side
        shrank, a late old frame cut off by the new area would look torn, so
        then only the fit is checked."""
        (ow, oh), (nw, nh) = old, new
        torn = [(ow, nh), (nw, oh)] if 3 * nw >= 4 * ow and 3 * nh >= 4 * oh else []
        seen = 0

        def probe():
            nonlocal seen
            capture = self.capture((0, 0, nw, nh))
            seen += 1
            self.captures += 1
            fits = {size: not fire_layout_problems(capture, *size) for size in [old, new] + torn}
            self.late_frames += fits[old] and not fits[new]
            for size in torn:
                self.torn_checks += 1
                self.assertFalse(fits[size] and not fits[old] and not fits[new],
                                 f"a frame drawn at {size[0]}x{size[1]} after the size went from "
                                 f"{ow}x{oh} to {nw}x{nh}: {capture}")
            return fits[new]

        poll(probe, bool, f"the fire fits the {nw}x{nh} image area after {ow}x{oh}")
        self.most_captures = max(self.most_captures, seen)

    # ---- rounds --------------------------------------------------------------

    def round_single(self, current):
        new = self.next_size(current)
        self.set_image_size(new)
        self.watch(current, new)
        return new

    def round_burst(self, current):
        sizes = [self.any_size() for _ in range(self.rng.randint(3, 12))]
        reached = self.driver.ints("resizes " + " ".join(f"{w} {h + self.bar}" for w, h in sizes))
        last = sizes[-1]
        self.assertEqual(reached, (last[0], last[1] + self.bar))
        self.assert_fire_fills(*last, f"after a burst of {len(sizes)} resizes")
        return last

    def round_about(self, current):
        """A resize while the About box holds the window thread in the
        dialog's loop: the render thread must take the new size all the same.
        Both sizes are large, so that the box hides little of the fire, and
        the second is a third or more larger both ways."""
        large = self.rng.randint(700, 900), self.rng.randint(450, 600)
        self.set_image_size(large)
        self.watch(current, large)
        self.open_about_box()
        new = (self.rng.randint(-(-large[0] * 4 // 3), self.w_range[1]),
               self.rng.randint(-(-large[1] * 4 // 3), self.h_range[1]))
        self.set_image_size(new)
        if self.args.threaded:
            self.watch(large, new)
        self.close_about(self.rng.choice(["Enter", "OK"]))
        self.assert_fire_fills(*new, "after the About box closed")
        return new


class Recovery(Base):
    """The fire comes back after every sequence of resizes, however the
    threads are scheduled. Each round takes the window to the largest size,
    to no room for the image (a zero client height, or one shorter than the
    status bar) and back to a normal size, and the fire must fill the image
    area again. The rounds run with the program confined to two processors
    kept busy by loops, so that the window thread's resizes and the drawing
    interleave in many ways: on a quiet machine the drawing seldom meets a
    resize half-way."""

    ROUNDS = 60

    def setUp(self):
        self.busy = contended_processors(self)
        super().setUp()

    def test_fire_returns_after_resizes(self):
        plan = LONG if self.args.long else SHORT
        rounds = self.ROUNDS * (10 if plan is LONG else 1)
        print(f"\nrecovery run of {os.path.basename(self.args.program)}, seed {self.seed}, on"
              f" processors {sorted(self.busy)}", flush=True)
        min_w = self.driver.ints("resize 1 0")[0]
        for n in range(rounds):
            no_room = self.rng.choice([(min_w, 0), (self.rng.randint(min_w, self.max_w), 0),
                                       (self.rng.randint(min_w, self.max_w),
                                        self.rng.randint(1, self.bar - 1))])
            normal = (self.rng.randint(FIRE_WIDTH, self.max_w),
                      self.rng.randint(FIRE_HEIGHT + self.bar, self.max_h))
            steps = [(self.max_w, self.max_h), no_room, normal]
            for size in steps:
                self.resize(*size)
            try:
                self.assert_fire_fills(normal[0], normal[1] - self.bar, "after the resizes")
            except AssertionError as e:
                raise AssertionError(f"round {n} (seed {self.seed}), resized to "
                                     f"{', '.join('%dx%d' % s for s in steps)}: {e}") from None
        self.assertEqual(self.driver.reply("close 60000", timeout=120), "ok 0",
                         "exit code after closing the main window")


def contended_processors(test):
    """Confines this process, and so the driver and the program it starts, to
    at most two of its processors and keeps them busy with two loops each
    until the test ends. Returns the processors."""
    allowed = os.sched_getaffinity(0)
    chosen = set(sorted(allowed)[:2])
    os.sched_setaffinity(0, chosen)
    test.addCleanup(os.sched_setaffinity, 0, allowed)
    for loop in load.busy_loops(2 * len(chosen), chosen):
        test.addCleanup(loop.wait)
        test.addCleanup(loop.kill)
    return chosen


def main():
    global ARGS
    parser = harness.argument_parser(__doc__)
    programs.add_program_arguments(parser)
    parser.add_argument("--long", action="store_true",
                        help="the long soak (over ten minutes) instead of the short one")
    parser.add_argument("--seed", type=int, default=time.time_ns() % 1000003,
                        help="seed of every random choice (default: from the clock)")
    ARGS, rest = parser.parse_known_args()
    harness.require_display_and_prefix()
    os.environ.setdefault(*FIXED_MALLOC_THRESHOLD)
    name = FIXED_MALLOC_THRESHOLD[0]
    print(f"seed {ARGS.seed} (repeat with --seed {ARGS.seed}); {name}={os.environ[name]}",
          flush=True)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
