"""firerender from the shell: frame hashes against the independent Python
reference for seeds picked at random on each run, and the exit code and
message for every kind of bad argument list.

usage: firerender_test.py FIRERENDER REFERENCE_PY
"""
import random
import subprocess
import sys
import unittest

FIRERENDER = None
REFERENCE = None


def run(*args):
    return subprocess.run([FIRERENDER, *args], capture_output=True, text=True, timeout=120)


class ChecksumsMatchTheReference(unittest.TestCase):
    def test_random_seeds(self):
        seeds = [0, 4294967295] + [random.randrange(1 << 32) for _ in range(3)]
        for seed in seeds:
            with self.subTest(seed=seed):
                frames = "40"
                ours = run("--seed", str(seed), "--frames", frames, "--checksum")
                self.assertEqual(ours.returncode, 0, ours.stderr)
                theirs = subprocess.run(
                    [sys.executable, REFERENCE, "--seed", str(seed), "--frames", frames],
                    capture_output=True, text=True, check=True, timeout=300)
                self.assertEqual(ours.stdout, theirs.stdout)
                self.assertEqual(len(ours.stdout.splitlines()), 40)

    def test_line_format(self):
        out = run("--frames", "3", "--seed", "7", "--checksum").stdout.splitlines()
        self.assertEqual([line.split(" ")[0] for line in out], ["1", "2", "3"])
        for line in out:
            number, digest = line.split(" ")
            self.assertRegex(digest, r"^[0-9a-f]{16}$")

    def test_without_output_options_prints_nothing(self):
        result = run("--seed", "3", "--frames", "20")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_zero_frames(self):
        result = run("--seed", "3", "--frames", "0", "--checksum")
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_default_is_a_hundred_frames(self):
        result = run("--checksum")
        self.assertEqual(len(result.stdout.splitlines()), 100)


class BadArguments(unittest.TestCase):
    CASES = [
        (["--bogus"], "unknown option"),
        (["extra"], "unknown option"),
        (["--seed"], "needs a value"),
        (["--frames", "5", "--frames"], "given twice"),
        (["--seed", "abc"], "whole number"),
        (["--seed", ""], "whole number"),
        (["--seed", "12x"], "whole number"),
        (["--seed", "0x10"], "whole number"),
        (["--frames", "1.5"], "whole number"),
        (["--frames", "+5"], "whole number"),
        (["--seed", "4294967296"], "out of range"),
        (["--frames", "99999999999999999999999"], "out of range"),
        (["--seed", "-1"], "negative"),
        (["--frames", "-20", "--checksum"], "negative"),
    ]

    def test_each_bad_list_exits_2_with_one_message_and_usage(self):
        for args, why in self.CASES:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 2, result.stderr)
                self.assertIn(why, lines[0])
                self.assertTrue(lines[1].startswith("usage: firerender"))


if __name__ == "__main__":
    FIRERENDER, REFERENCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
