"""`sh scripts/run term`, as a newcomer runs it, in a copy of the tree with
a PATH of only the shell's few tools, CMake, Python, Ninja and the C and C++
toolchain: it builds the player and runs it (--version); with a fault put
into a source file it exits 1 showing the compiler's message, where the
build's output once went to /dev/null.

usage: term_run_test.py --tree SOURCE_TREE
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
# What the script, CMake and the toolchain call by name.
TOOLS = ["sh", "cat", "rm", "mktemp", "dirname", "cmake", "ninja", "python3", "c++", "g++", "cc",
         "gcc", "as", "ld", "ar", "ranlib"]


class RunTerm(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="cindrel-run-term-")
        cls.tree = os.path.join(cls.work.name, "tree")
        listed = subprocess.run(["git", "-C", ARGS.tree, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True
                                ).stdout.decode().split("\0")
        for path in listed:
            source = os.path.join(ARGS.tree, path)
            if path and os.path.isfile(source) and not path.startswith("build/"):
                os.makedirs(os.path.dirname(os.path.join(cls.tree, path)), exist_ok=True)
                shutil.copy2(source, os.path.join(cls.tree, path))
        cls.bin = os.path.join(cls.work.name, "bin")
        os.makedirs(cls.bin)
        for tool in TOOLS:
            found = shutil.which(tool)
            if found:
                os.symlink(found, os.path.join(cls.bin, tool))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def run_term(self):
        env = {"PATH": self.bin, "HOME": self.work.name, "LANG": "C.UTF-8"}
        return subprocess.run(["sh", "scripts/run", "term", "--version"], cwd=self.tree, env=env,
                              capture_output=True, text=True, timeout=600)

    def test_builds_and_runs_then_shows_a_failed_build(self):
        result = self.run_term()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^cindrel-term \S+\n$")
        with open(os.path.join(self.tree, "term", "write.cpp"), "a") as f:
            f.write("\nint broken(\n")
        result = self.run_term()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("write.cpp", result.stderr)
        self.assertIn("error", result.stderr)
        self.assertIn("run: building cindrel-term failed", result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
