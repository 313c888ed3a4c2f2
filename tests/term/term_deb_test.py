"""The terminal player's Debian package as a user gets it: lintian, with
every tag it knows (-EviIL +pedantic), reports nothing; `dpkg -i` installs
/usr/bin/cindrel-term and its section-6 man page; the installed player
draws its frames in tmux and ends with exit code 0; and `dpkg --purge`
leaves no trace.

The package's name follows from the tree's CMakeLists.txt and
CHANGELOG.md, as scripts/package.py names every package.

usage: term_deb_test.py --package FOLDER
"""
import argparse
import os
import sys
import tempfile
import unittest

import debian_package
import tmux

ARGS = None
INSTALLED = {
    "/usr/bin/cindrel-term": 0o755,
    "/usr/share/man/man6/cindrel-term.6.gz": 0o644,
    "/usr/share/doc/cindrel-term/copyright": 0o644,
}
WATCHED = ["/usr/bin", "/usr/share/man/man6"]
run = debian_package.run


class Package(unittest.TestCase):

    def test_lintian_says_nothing(self):
        code, tags, said = ARGS.deb.lintian_tags()
        self.assertEqual((code, tags), (0, []), said)

    def test_version_and_its_dependencies(self):
        self.assertEqual(ARGS.deb.field("Version"), ARGS.deb.version.replace("-dev", "~dev"))
        depends = ARGS.deb.field("Depends")
        self.assertIn("libc6", depends)
        # Its own runtime only: no X11 library for a terminal program.
        self.assertNotIn("libx11", depends)

    @unittest.skipUnless(os.geteuid() == 0, "dpkg -i needs root")
    def test_installs_draws_and_purges_without_a_trace(self):
        with ARGS.deb.installed(self, INSTALLED):
            server = tmux.Server(f"cindrel-term-deb-{os.getpid()}")
            try:
                self.assertEqual(run("man", "-w", "6", "cindrel-term").stdout.strip(),
                                 "/usr/share/man/man6/cindrel-term.6.gz")
                # The tree's one version, as its packages are named.
                self.assertEqual(run("/usr/bin/cindrel-term", "--version").stdout,
                                 f"cindrel-term {ARGS.deb.version}\n")
                with tempfile.TemporaryDirectory(prefix="cindrel-term-deb-") as folder:
                    code, stats = tmux.play_to_the_end(
                        server, "installed", "env LC_ALL=C.UTF-8 /usr/bin/cindrel-term", folder, 30)
                self.assertEqual((code, stats.get("shown")), (0, 30))
            finally:
                server.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, help="the folder scripts/package fills")
    ARGS, rest = parser.parse_known_args()
    ARGS.deb = debian_package.Deb("cindrel-term", ARGS.package, WATCHED)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
