"""The end-to-end driver's own command line: every command's arguments are
checked against the shape its row in the command table gives, before the
command runs and before what it needs (a program, a window) is asked for,
and a bad shape is answered with the usage the help prints from the same
row. Needs no program and no display, only the Wine prefix.

usage: test_driver.py --driver EXE [--wine RUNNER] [unittest options]
"""
import subprocess
import sys
import tempfile
import unittest

import harness

ARGS = None

# A line whose arguments do not have the command's shape, and the usage it
# is answered with.
BAD = [
    ("resize 1 2 3", "resize <w> <h>"),
    ("resize 1", "resize <w> <h>"),
    ("resize 1 x", "resize <w> <h>"),
    ("resize 1 2x", "resize <w> <h>"),
    ("wheel", "wheel <n>"),
    ("wheel 1 x", "wheel <n>"),
    ("press 12x", "press <id>"),
    ("press", "press <id>"),
    ("syscommand 0xZZ", "syscommand <n>"),
    ("syscommand 99999999999999999999", "syscommand <n>"),
    ("send 1 2", "send <msg> <wparam> <lparam>"),
    ("alive 1", "alive"),
    ("status now", "status"),
    ("wait 10 20", "wait [ms]"),
    ("pointer 1", "pointer [x y]"),
    ("capture 1 2 3", "capture [l t r b]"),
    ("resizes", "resizes <w> <h> [<w> <h> ...]"),
    ("resizes 1 2 3", "resizes <w> <h> [<w> <h> ...]"),
    ("key", "key <k+k...>"),
    ("key alt+h a", "key <k+k...>"),
    ("find", "find <class>"),
    ("find a b", "find <class>"),
    ("spawn", "spawn <path> [args]"),
    ("start", "start <path>"),
    ("msgbox", "msgbox <caption>"),
    ("host 320", "host <w> <h>"),
    ("display-mode 800 600 32", "display-mode <w> <h>"),
    ("volatile-key", "volatile-key <path>"),
]

# A line of the right shape, and the reply of a driver that has started no
# program: the command was let through to ask for what it needs.
GOOD = [
    ("resize -1 2", "err no program started"),
    ("resizes 1 2 3 4", "err no program started"),
    ("send 0x10 -1 0xffffffff", "err no program started"),
    ("syscommand 0xF140", "err no program started"),
    ("wait", "err no program started"),
    ("wait 0x10", "err no program started"),
    ("capture 1 2 3 4", "err no program started"),
    ("key alt+h", "err no program started"),
    ("find WindowsScreenSaverClass", "err no program started"),
    ("msgbox Cindrel Settings", "err no program started"),
    ("close", "err no program started"),
    ("no-such-command 1 2", "err no program started"),
]


class Arguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The help goes to a file, not a pipe: a wineserver that this start
        # of Wine starts would keep a pipe open, and its end unseen, for as
        # long as it serves the prefix.
        with tempfile.TemporaryFile("w+") as out:
            subprocess.run([ARGS.wine, ARGS.driver, "--help"], stdout=out,
                           stderr=subprocess.DEVNULL, check=True, timeout=120)
            out.seek(0)
            cls.help = out.read().splitlines()
        cls.driver = harness.Driver(ARGS.wine, ARGS.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.shutdown()

    def test_a_bad_shape_is_answered_with_the_usage_of_the_help(self):
        for line, usage in BAD:
            with self.subTest(line):
                self.assertEqual(self.driver.reply(line), f"err usage: {usage}")
                self.assertTrue(any(row.startswith(f"  {usage} ") for row in self.help),
                                f"{usage!r} is not a command's usage in the help")

    def test_a_good_shape_goes_on_to_what_the_command_needs(self):
        for line, reply in GOOD:
            with self.subTest(line):
                self.assertEqual(self.driver.reply(line), reply)


def main():
    global ARGS
    parser = harness.argument_parser(__doc__)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
