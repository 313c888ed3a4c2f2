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

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TREE, "scripts"))
import package  # noqa: E402
import package_deb  # noqa: E402

ARGS = None
PACKAGE = "cindrel-xscreensaver"
INSTALLED = {
    "/usr/libexec/xscreensaver/cindrel": 0o755,
    "/usr/share/xscreensaver/config/cindrel.xml": 0o644,
    "/usr/share/man/man6/cindrel.6x.gz": 0o644,
    "/usr/share/doc/cindrel-xscreensaver/copyright": 0o644,
}
WATCHED = ["/usr/libexec/xscreensaver", "/usr/share/xscreensaver/config", "/usr/share/man/man6",
           "/usr/share/doc", "/var/lib/dpkg/info"]


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def snapshot():
    """Every path under the folders a package of this kind touches."""
    paths = set()
    for top in WATCHED:
        for folder, dirs, files in os.walk(top):
            paths.update(os.path.join(folder, name) for name in dirs + files)
    return paths


def status():
    result = run("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE)
    return result.stdout.strip() if result.returncode == 0 else "absent"


@unittest.skipUnless(os.geteuid() == 0, "dpkg -i needs root")
class Package(unittest.TestCase):

    def test_lintian_is_clean(self):
        result = run(*package_deb.LINTIAN, ARGS.deb)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "P:")]
        self.assertEqual(tags, [])

    def test_version_sorts_before_its_release(self):
        version = run("dpkg-deb", "-f", ARGS.deb, "Version").stdout.strip()
        self.assertEqual(version, ARGS.name.replace("-dev", "~dev"))
        if "~dev" in version:
            release = version.split("~")[0]
            self.assertEqual(run("dpkg", "--compare-versions", version, "lt", release).returncode, 0)
        depends = run("dpkg-deb", "-f", ARGS.deb, "Depends").stdout
        for library in ("libc6", "libx11-6", "libxext6", "libxrandr2"):
            self.assertIn(library, depends)

    def test_installs_runs_under_the_daemon_and_purges_without_a_trace(self):
        if status() != "absent" and not status().startswith("un"):
            self.skipTest(f"{PACKAGE} is installed already: {status()}")
        before = snapshot()
        result = run("dpkg", "-i", ARGS.deb)
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(status(), "ii")
            for path, mode in INSTALLED.items():
                self.assertEqual(os.stat(path).st_mode & 0o777, mode, path)
            self.assertEqual(run("man", "-w", "6x", "cindrel").stdout.strip(),
                             "/usr/share/man/man6/cindrel.6x.gz")
            daemon = run(sys.executable, os.path.join(HERE, "test_daemon.py"), "--installed",
                         "--probe", ARGS.probe, "--display-base", str(ARGS.display_base))
            sys.stderr.write(daemon.stderr)
            self.assertEqual(daemon.returncode, 0, "the daemon did not run the installed hack")
        finally:
            purged = run("dpkg", "--purge", PACKAGE)
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertEqual(status(), "absent")
        self.assertEqual(sorted(snapshot() - before), [], "left behind")
        self.assertEqual(sorted(before - snapshot()), [], "taken away")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, help="the folder scripts/package fills")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--display-base", type=int, default=730)
    ARGS, rest = parser.parse_known_args()
    with open(os.path.join(TREE, "CMakeLists.txt"), encoding="utf-8") as cmake, \
            open(os.path.join(TREE, "CHANGELOG.md"), encoding="utf-8") as changelog:
        ARGS.name, _ = package.package_name(cmake.read(), changelog.read())
    arch = run("dpkg", "--print-architecture").stdout.strip()
    with open(os.path.join(TREE, "debian", "control"), encoding="utf-8") as control:
        debs = package_deb.deb_names(ARGS.name, control.read(), arch)
    ARGS.deb = os.path.join(ARGS.package, next(deb for deb in debs
                                               if deb.startswith(PACKAGE + "_")))
    if not os.path.exists(ARGS.deb):
        sys.exit(f"test_deb: no {ARGS.deb}: make it with scripts/package")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
