"""What the screen saver's suite and its pacing benchmark share, on top of
the harness: the saver's window class, its settings in the registry, the
rules its picture keeps on the screen (pixelated, smooth and with square
cells), and SaverTestCase, which gives each test a driver of its own.
"""
import subprocess
import unittest

from harness import (FIRE_HEIGHT, FIRE_WIDTH, Driver, grab, poll, rgb, to_windows_path,
                     wine_processes)

SAVER_CLASS = "WindowsScreenSaverClass"
SETTINGS_KEY = r"HKCU\Software\Cindrel\Screen Saver"


def wine_reg(wine, *args):
    """Runs Wine's reg with args; any failure fails the caller."""
    subprocess.run([wine, "reg", *args], check=True, capture_output=True, timeout=120)


def clear_settings(wine):
    # Fails when there is nothing to delete, which is as good.
    subprocess.run([wine, "reg", "delete", SETTINGS_KEY, "/f"], capture_output=True,
                   timeout=120)


def stored_settings(wine):
    """The saver's values as `reg query` lists them: name -> (type, data)."""
    result = subprocess.run([wine, "reg", "query", SETTINGS_KEY], capture_output=True,
                            text=True, timeout=120)
    values = {}
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[1].startswith("REG_"):
            values[words[0]] = (words[1], words[2])
    return values


def corner_sample(x, frame, size):
    """The frame pixel that screen pixel x of size shows: the saver's rule,
    rounding down from the pixel's top left corner."""
    return x * frame // size


def centre_sample(x, frame, size):
    """The same from the pixel's centre, another nearest-neighbour rule."""
    return (2 * x + 1) * frame // (2 * size)


def fire_image_problems(rows, width, height, fire_colours, origin=(0, 0), sample=corner_sample):
    """What keeps the screen area (rows, from origin within them) from being
    the nearest-neighbour image of one 200 x 100 frame scaled to width x
    height: every pixel (x, y) the frame's pixel (sample(x, 200, width),
    sample(y, 100, height)), each of those one of fire_colours (black
    included), and the fire lit. An empty list when it is."""
    ox, oy = origin
    columns = [sample(x, FIRE_WIDTH, width) for x in range(width)]
    first_x = [columns.index(c) for c in range(FIRE_WIDTH)]
    problems, lit = [], 0
    for r in range(FIRE_HEIGHT):
        ys = [y for y in range(height) if sample(y, FIRE_HEIGHT, height) == r]
        row = rows[oy + ys[0]][3 * ox:3 * (ox + width)]
        cells = [row[3 * x:3 * x + 3] for x in first_x]
        expected = b"".join(cells[c] for c in columns)
        if row != expected:
            problems.append(f"row {ys[0]} is not constant over its cells")
        for y in ys[1:]:
            if rows[oy + y][3 * ox:3 * (ox + width)] != row:
                problems.append(f"row {y} differs from row {ys[0]} of the same fire row")
        for c, cell in enumerate(cells):
            colour = rgb(cell, 0)
            if colour not in fire_colours:
                problems.append(f"fire pixel ({c}, {r}) shows {colour:06x}, not a fire colour")
            elif colour != 0:
                lit += 1
    if lit < FIRE_WIDTH * FIRE_HEIGHT // 10:
        problems.append(f"only {lit} of the frame's pixels are lit")
    return problems[:10]


def square_cell_box(width, height):
    """Where the fire lies on a monitor with square cells, (left, top,
    width, height): as wide as the monitor and half as tall at its bottom,
    or on one wider than 2:1 as tall as it and centred."""
    if width <= 2 * height:
        return 0, height - width // 2, width, width // 2
    return (width - 2 * height) // 2, 0, 2 * height, height


def black_problems(rows, rect):
    """What in rect (L T R B within rows) is not black; empty when all is."""
    left, top, right, bottom = rect
    for y in range(top, bottom):
        row = rows[y]
        for x in range(left, right):
            if rgb(row, x) != 0:
                return [f"({x}, {y}) shows {rgb(row, x):06x}, not black"]
    return []


def smooth_image_problems(rows, width, height):
    """What keeps the screen area from being smooth's bilinear image of a
    200 x 100 frame: no step between neighbouring pixels larger than one
    cell's whole range over the pixels a cell spans (plus rounding), and
    many colours in between; empty when it is. Every third row is read,
    with the row below it."""
    across = 255 * -(-FIRE_WIDTH * 64 // width) // 64 + 2
    down = 255 * -(-FIRE_HEIGHT * 64 // height) // 64 + 2
    problems, colours = [], set()
    for y in range(0, height, 3):
        row = rows[y]
        below = rows[y + 1] if y + 1 < height else None
        for x in range(width):
            here = row[3 * x:3 * x + 3]
            colours.add(bytes(here))
            if x + 1 < width and max(abs(a - b) for a, b in zip(here, row[3 * x + 3:3 * x + 6])) > across:
                problems.append(f"a step of more than {across} right of ({x}, {y})")
            if below is not None and max(abs(a - b) for a, b in zip(here, below[3 * x:3 * x + 3])) > down:
                problems.append(f"a step of more than {down} below ({x}, {y})")
            if len(problems) >= 10:
                return problems
    if len(colours) < 1000:
        problems.append(f"only {len(colours)} colours: not blended")
    return problems


class SaverTestCase(unittest.TestCase):
    """A driver per test; the saver it starts is ended with the driver, by
    the driver or, when the driver has to be killed, by the harness. A suite
    subclasses it and answers args (its parsed options: saver, driver,
    wine)."""

    @property
    def args(self):
        raise NotImplementedError("the suite's subclass gives its options")

    def setUp(self):
        # Every case starts from the defaults; a case that stores settings
        # leaves none behind.
        clear_settings(self.args.wine)
        self.addCleanup(clear_settings, self.args.wine)
        # A saver of an earlier case may still be on its way out; while it
        # lives, a new one would rightly end at once.
        poll(lambda: wine_processes(self.args.saver), lambda found: not found,
             "no screen saver left running")
        self.driver = self.new_driver()
        self.addCleanup(self.driver.shutdown)
        self.fire_colours = self.driver.fire_colours()

    def new_driver(self, program=None, desktop=None):
        """A driver for the saver, or for program (a test build of it), in
        the Wine virtual desktop "NAME,WxH" if one is given."""
        return Driver(self.args.wine, self.args.driver, program or self.args.saver,
                      desktop=desktop)

    def replace_driver(self, program=None, desktop=None):
        """A driver of its own for one case of a table, as new_driver makes
        it; the one before is shut down, and this one, with its windows, goes
        at the end of the test, so that none is left running or to be the
        next test's foreground window."""
        self.driver.shutdown()
        self.driver = self.new_driver(program, desktop)
        self.addCleanup(self.driver.shutdown)

    def spawn(self, arguments):
        self.driver.cmd(f"spawn {to_windows_path(self.args.saver)} {arguments}".rstrip())

    def wait_for_fire(self):
        """Until the first monitor shows the fire: the saver is in its loop."""
        monitor = self.monitor_layout()[1][0]
        width, height = monitor[2] - monitor[0], monitor[3] - monitor[1]
        poll(lambda: fire_image_problems(grab(monitor), width, height, self.fire_colours),
             lambda found: not found, "the fire on the X screen")

    def start_full_screen(self, arguments="/s"):
        self.spawn(arguments)
        self.driver.cmd(f"find {SAVER_CLASS}")

    def monitor_layout(self):
        """Virtual screen rectangle, and each monitor's."""
        words = [int(w) for w in self.driver.cmd("screen").split()]
        count = words[4]
        monitors = [tuple(words[5 + 4 * i:9 + 4 * i]) for i in range(count)]
        return tuple(words[:4]), monitors

    def assert_running_after_a_second(self):
        # Something that must not end the saver is given a second to do so.
        self.assertEqual(self.driver.reply("wait 1000"), "err the program is still running")
