"""The release zip: exactly the four programs and the text on running them;
each program a GUI executable for its processor that imports only system
DLLs, and each starts under Wine, shows its fire rate and closes with 0.

usage: package_test.py ZIP --driver E2E_DRIVER.EXE [--wine RUNNER]

The driver and WINEPREFIX must be 64-bit, so that they run both kinds of
program; DISPLAY must be set (run under xvfb-run).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {
    "Cindrel/32-bit/Cindrel.exe": "i686",
    "Cindrel/32-bit/CindrelMT.exe": "i686",
    "Cindrel/64-bit/Cindrel.exe": "x86_64",
    "Cindrel/64-bit/CindrelMT.exe": "x86_64",
}


class ReleaseZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with zipfile.ZipFile(ARGS.zip) as archive:
            cls.names = sorted(archive.namelist())
            archive.extractall(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_holds_the_four_programs_and_the_text(self):
        self.assertEqual(self.names, sorted([*PROGRAMS, "Cindrel/README.txt"]))
        with open(self.path("Cindrel/README.txt"), encoding="ascii") as f:
            text = f.read()
        for words in ("Cindrel.exe", "CindrelMT.exe", "double-click", "wine 64-bit/Cindrel.exe"):
            self.assertIn(words, text)

    def test_each_program_imports_only_system_dlls(self):
        for name, arch in PROGRAMS.items():
            with self.subTest(program=name):
                prefix = "i686" if arch == "i686" else "x86_64"
                result = subprocess.run(
                    ["sh", os.path.join(HERE, "check_pe.sh"), "--objdump",
                     f"{prefix}-w64-mingw32-objdump", "--arch", arch, self.path(name)],
                    capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_program_starts_and_closes_under_wine(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                driver = subprocess.Popen([ARGS.wine, ARGS.driver], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, text=True, bufsize=1)

                def cmd(line):
                    driver.stdin.write(line + "\n")
                    driver.stdin.flush()
                    reply = driver.stdout.readline().strip()
                    self.assertTrue(reply.startswith("ok"), f"{line!r}: {reply!r}")
                    return reply[3:]

                try:
                    cmd("start Z:" + self.path(name).replace("/", "\\"))
                    self.assertEqual(cmd("title"), "Tarvolin!")
                    deadline = time.monotonic() + 45
                    while True:
                        rate = re.fullmatch(r"(\d+) FPS", cmd("status"))
                        self.assertIsNotNone(rate)
                        if int(rate.group(1)) > 0:
                            break
                        self.assertLess(time.monotonic(), deadline, "the rate stays at 0 FPS")
                        time.sleep(0.1)
                    self.assertEqual(cmd("close 60000"), "0")
                finally:
                    driver.stdin.write("quit\n")
                    driver.stdin.close()
                    driver.wait(timeout=60)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zip")
    parser.add_argument("--driver", required=True)
    parser.add_argument("--wine", default="wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
