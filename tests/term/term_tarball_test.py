"""The static build of the terminal player for other distributions, as a
user gets it: the archive holds the program, its man page and the licence
under one folder; the program is linked statically (no interpreter, no
shared library) and, unpacked anywhere and run with an environment of
TERM and LANG alone, draws its frames in tmux and ends with exit code 0.

usage: term_tarball_test.py --package FOLDER
"""
import argparse
import glob
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

import tmux

ARGS = None



class Tarball(unittest.TestCase):

    def test_unpacks_and_runs_alone(self):
        with tarfile.open(ARGS.tarball) as tar, \
                tempfile.TemporaryDirectory(prefix="cindrel-term-tarball-") as folder:
            top = os.path.basename(ARGS.tarball)[:-len(".tar.gz")]
            files = sorted(m.name for m in tar.getmembers() if m.isfile())
            self.assertEqual(files, [f"{top}/LICENSE", f"{top}/bin/cindrel-term",
                                     f"{top}/man/man6/cindrel-term.6"])
            tar.extractall(folder)
            player = os.path.join(folder, top, "bin", "cindrel-term")
            headers = subprocess.run(["readelf", "--program-headers", "--dynamic", player],
                                     capture_output=True, text=True, check=True).stdout
            self.assertNotIn("INTERP", headers)
            self.assertNotIn("NEEDED", headers)
            page = subprocess.run(["man", "-l", os.path.join(folder, top, "man", "man6",
                                                             "cindrel-term.6")],
                                  capture_output=True, text=True, env={**os.environ, "MANPAGER": "cat"})
            self.assertIn("--saver", page.stdout.replace("\u2010", "-"))
            server = tmux.Server(f"cindrel-term-tarball-{os.getpid()}")
            try:
                code, stats = tmux.play_to_the_end(
                    server, "static", f"env -i TERM=screen LANG=C.UTF-8 {player}", folder, 30)
                self.assertEqual((code, stats.get("shown")), (0, 30))
            finally:
                server.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, help="the folder the tarball is in")
    ARGS, rest = parser.parse_known_args()
    found = sorted(glob.glob(os.path.join(ARGS.package, "cindrel-term-*-linux-x86_64.tar.gz")))
    if len(found) != 1:
        sys.exit(f"term_tarball_test: not one tarball in {ARGS.package}: {found}; "
                 "make it with scripts/package_term_tarball.py")
    ARGS.tarball = found[0]
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
