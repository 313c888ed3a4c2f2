"""The soak's actions on one Cindrel program, and what the soak, contention
and recovery runs share: the sizes they choose from, the warm-up that
makes what Wine and the program make on first use, and the actions
themselves (resizes, minimise and restore, About box and menu cycles).
soak.py runs them and measures; memory_trace.py traces memory over them.
"""
import collections
import random
import subprocess

import programs
from harness import FIRE_HEIGHT, FIRE_WIDTH, poll
from programs import fire_layout_problems

MiB = 1 << 20

# Wine's own Unix side allocates with glibc's malloc, whose threshold for
# giving a block memory of its own rises, in a 64-bit process, to the
# largest block freed so far (up to 32 MiB): after the first resizes to a
# large window, Wine's large blocks come from the heap and stay resident
# once freed, some 4 MiB that never come back but hardly grow either. A
# fixed threshold gives them back, as a 32-bit process does anyway (there
# the threshold rises to 512 KiB at most), so that what stays resident is
# what the program holds. The programs inherit it through the driver.
FIXED_MALLOC_THRESHOLD = ("MALLOC_MMAP_THRESHOLD_", str(128 * 1024))

SIZE_KINDS = ["random", "zero client height", "client shorter than the status bar",
              "very wide", "very tall"]
NORMAL_CLIENT = (480, 320)  # where the soak starts its measures and ends
FIRE_CHECK_EVERY = 20       # resizes between two checks that the fire fills the image


def fire_shows_whole(width, image_height):
    """The window DC keeps its default stretch mode, which ANDs together the
    rows and columns that a shrinking stretch drops: an image area smaller
    than the fire shows colours that are not the fire's, and the fire's
    pixels cannot be counted there."""
    return width >= FIRE_WIDTH and image_height >= FIRE_HEIGHT


# ---- the Linux side ------------------------------------------------------

def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                         check=True, timeout=60).stdout.split()
    return int(out[0]), int(out[1])


def shown(value, unit):
    if unit == "MiB":
        return f"{value / MiB:.2f} MiB"
    return str(value)


class SoakBase(programs.ProgramTestCase):
    """What the soak, the contention and the recovery runs share, and the
    soak's actions, which the memory trace takes too. A script subclasses it
    and answers args (its options: those of ProgramTestCase, and seed)."""

    def setUp(self):
        super().setUp()
        self.bar = self.status_height()
        self.screen_w, self.screen_h = screen_size()
        # The window sits where Wine put it; keep it inside the screen.
        left, top, right, bottom = self.driver.ints("windowrect")
        width, height = self.client()
        self.max_w = self.screen_w - left - (right - left - width)
        self.max_h = self.screen_h - top - (bottom - top - height)
        self.seed = self.args.seed
        self.rng = random.Random(f"{self.args.seed}/{type(self).__name__}")

    def assert_docked(self, width, height):
        self.assertEqual(self.status_rect(), (0, height - self.bar, width, height),
                         f"status bar not docked across a {width}x{height} client area")

    def assert_fire_fills(self, width, image_height, what):
        poll(lambda: self.capture((0, 0, width, image_height)),
             lambda c: not fire_layout_problems(c, width, image_height),
             f"the fire fills the {width}x{image_height} image area {what}")

    def close_about(self, how):
        if how == "Enter":
            self.press("enter", self.about_box, lambda box: box is None, "Enter closes the About box")
        else:
            self.driver.cmd("about-ok")
        self.close_about_box(how)

    # ---- the warm-up and the actions -------------------------------------

    def start_actions(self):
        """Before the first action: the narrowest the window can be, and
        nothing done yet."""
        self.min_w = self.driver.ints("resize 1 0")[0]
        self.done = {}
        self.history = collections.deque(maxlen=8)  # the last actions, for a failure's message

    def warm_up(self):
        """Every kind of action the soak takes, each run to its end, so that
        what Wine and the program make on first use is made before the first
        measure. On a busy machine a box or a menu can be closed before it
        has painted, and what its painting makes would then first be made
        later; so each one is painted before it is closed."""
        sizes = [(self.max_w, self.max_h), (self.min_w, 0)]
        sizes += [self.pick_size(kind)[1] for kind in SIZE_KINDS]
        for size in sizes + [NORMAL_CLIENT]:
            self.resize(*size)
        self.assert_fire_fills(NORMAL_CLIENT[0], NORMAL_CLIENT[1] - self.bar, "after the warm-up")
        self.wait_rate_above_zero()
        for how in ["Enter", "OK"]:
            self.about_cycle(how, paint=True)
        self.menu_cycle(paint=True)
        self.minimise_and_restore()
        self.driver.cmd("paint")
        self.wait_next_tick()
        self.wait_next_tick()

    def count(self, what, detail=""):
        self.done[what] = self.done.get(what, 0) + 1
        self.history.append(what + detail)

    def pick_size(self, kind=None):
        if kind is None:
            kind = self.rng.choices(SIZE_KINDS, weights=[6, 1, 1, 1, 1])[0]
        rng, w_lo, w_hi, h_hi = self.rng, self.min_w, self.max_w, self.max_h
        if kind == "random":
            return kind, (rng.randint(w_lo, w_hi), rng.randint(0, h_hi))
        if kind == "zero client height":
            return kind, (rng.randint(w_lo, w_hi), 0)
        if kind == "client shorter than the status bar":
            return kind, (rng.randint(w_lo, w_hi), rng.randint(1, self.bar - 1))
        if kind == "very wide":
            return kind, (rng.randint(w_hi - 40, w_hi), rng.randint(0, 200))
        return kind, (rng.randint(w_lo, w_lo + 60), rng.randint(h_hi - 40, h_hi))

    def do_resize(self):
        kind, (width, height) = self.pick_size()
        self.resize(width, height)
        self.assert_docked(width, height)
        self.count("resize: " + kind, f" to {width}x{height}")
        resizes = sum(n for what, n in self.done.items() if what.startswith("resize"))
        if resizes % FIRE_CHECK_EVERY == 0 and fire_shows_whole(width, height - self.bar):
            self.assert_fire_fills(width, height - self.bar, f"after resize {resizes}")
            self.count("fire checked after a resize")

    def do_minimise(self):
        self.minimise_and_restore()
        self.count("minimise and restore")

    def about_cycle(self, how, paint=False):
        self.open_about_box()
        if paint:
            self.driver.cmd("paint")
        self.close_about(how)

    def do_about(self):
        how = self.rng.choice(["Enter", "OK"])
        self.about_cycle(how)
        self.count(f"About box: Alt+H, A, closed with {how}")

    def menu_cycle(self, paint=False):
        # The first Escape closes the Help menu, the second leaves the menu bar.
        self.press("alt+h", self.menu_showing, bool, "the Help menu opens on Alt+H")
        if paint:
            self.driver.cmd("paint")
        self.press("escape", self.menu_showing, lambda s: not s, "Escape closes the Help menu")
        self.driver.cmd("key escape")

    def do_menu(self):
        self.menu_cycle()
        self.count("Help menu: Alt+H, Escape, Escape")
