"""firerender built as WebAssembly (plain and with SIMD), run under node:
its --checksum output equals the native build's for a table of seeds and
frame counts, it answers a bad argument with the native build's message
and exit code, and it refuses --gif, which it cannot write, with a message
of its own.

usage: firerender_node_test.py --native FIRERENDER --node NODE --wasm JS ...
"""
import argparse
import subprocess
import sys
import unittest

ARGS = None

# Seeds at both ends of their range and between; frame counts from none
# to a fire that has long since risen.
CASES = [(0, 1), (1, 100), (42, 0), (2027, 250), (4294967295, 40)]


def native(*args):
    return subprocess.run([ARGS.native, *args], capture_output=True, text=True, timeout=120)


def wasm(tool, *args):
    return subprocess.run([ARGS.node, tool, *args], capture_output=True, text=True, timeout=300)


class SameChecksumsAsNative(unittest.TestCase):
    def test_seeds_and_frame_counts(self):
        for tool in ARGS.wasm:
            for seed, frames in CASES:
                with self.subTest(tool=tool, seed=seed, frames=frames):
                    args = ("--seed", str(seed), "--frames", str(frames), "--checksum")
                    ours, theirs = wasm(tool, *args), native(*args)
                    self.assertEqual((ours.returncode, ours.stderr), (0, ""))
                    self.assertEqual(len(ours.stdout.splitlines()), frames)
                    self.assertEqual(ours.stdout, theirs.stdout)


class Arguments(unittest.TestCase):
    def test_bad_arguments_as_native(self):
        for tool in ARGS.wasm:
            for args in (["--seed", "-1"], ["--frames", "x"], ["--bogus"], ["--checksum=yes"]):
                with self.subTest(tool=tool, args=args):
                    ours, theirs = wasm(tool, *args), native(*args)
                    self.assertEqual(ours.returncode, 2)
                    self.assertEqual((ours.stdout, ours.stderr), (theirs.stdout, theirs.stderr))

    def test_gif_refused(self):
        for tool in ARGS.wasm:
            with self.subTest(tool=tool):
                result = wasm(tool, "--frames", "3", "--gif", "out.gif")
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                lines = result.stderr.splitlines()
                self.assertGreaterEqual(len(lines), 2, result.stderr)
                self.assertIn("--gif is not available in this build", lines[0])
                self.assertTrue(lines[1].startswith("usage: firerender"))
                self.assertTrue(all(line.startswith("  ") for line in lines[2:]), result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--node", required=True)
    parser.add_argument("--wasm", nargs="+", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
