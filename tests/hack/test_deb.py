"""The Debian package as a user gets it: lintian reports no error and no
warning; its version is the packages' name in Debian's order (a
development build before its release); `dpkg -i` installs the hack, its
option page and its man page where xscreensaver looks for them; the real
daemon runs the installed hack from a programs: line that names it
alone (test_daemon.py --installed); and `dpkg --purge` leaves no trace.

The package's name follows from the tree's CMakeLists.txt, CHANGELOG.md
and debian/control, as scripts/package.py names every package.

usage: test_deb.py --package FOLDER --probe X_PROBE [--display-base N]
"""
import argparse
import os
import subprocess
import sys
import unittest

import debian_package

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = None
INSTALLED = {
    "/usr/libexec/xscreensaver/cindrel": 0o755,
    "/usr/share/xscreensaver/config/cindrel.xml": 0o644,
    "/usr/share/man/man6/cindrel.6x.gz": 0o644,
    "/usr/share/doc/cindrel-xscreensaver/copyright": 0o644,
}
WATCHED = ["/usr/libexec/xscreensaver", "/usr/share/xscreensaver/config", "/usr/share/man/man6"]
run = debian_package.run


@unittest.skipUnless(os.geteuid() == 0, "dpkg -i needs root")
class Package(unittest.TestCase):

    def test_lintian_is_clean(self):
        code, tags, said = ARGS.deb.lintian_tags()
        self.assertEqual((code, tags), (0, []), said)

    def test_version_sorts_before_its_release(self):
        version = ARGS.deb.field("Version")
        self.assertEqual(version, ARGS.deb.version.replace("-dev", "~dev"))
        if "~dev" in version:
            release = version.split("~")[0]
            self.assertEqual(run("dpkg", "--compare-versions", version, "lt", release).returncode, 0)
        depends = ARGS.deb.field("Depends")
        for library in ("libc6", "libx11-6", "libxext6", "libxrandr2"):
            self.assertIn(library, depends)

    def test_installs_runs_under_the_daemon_and_purges_without_a_trace(self):
        with ARGS.deb.installed(self, INSTALLED):
            self.assertEqual(run("man", "-w", "6x", "cindrel").stdout.strip(),
                             "/usr/share/man/man6/cindrel.6x.gz")
            daemon = run(sys.executable, os.path.join(HERE, "test_daemon.py"), "--installed",
                         "--probe", ARGS.probe, "--display-base", str(ARGS.display_base))
            sys.stderr.write(daemon.stderr)
            self.assertEqual(daemon.returncode, 0, "the daemon did not run the installed hack")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, help="the folder scripts/package fills")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--display-base", type=int, default=730)
    ARGS, rest = parser.parse_known_args()
    ARGS.deb = debian_package.Deb("cindrel-xscreensaver", ARGS.package, WATCHED)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
