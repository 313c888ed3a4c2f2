"""What the screen saver's suite and its pacing benchmark share, on top of
the harness: the saver's window class, its settings in the registry, and
SaverTestCase, which gives each test a driver of its own. The rules its
picture keeps on the screen are picture_rules'.
"""
import subprocess
import unittest

from harness import Driver, grab, poll, to_windows_path, wine_processes
from picture_rules import fire_image_problems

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
