"""One binary package of the release as a user gets it, for the packages'
suites (the hack's, the terminal player's, the Wayland client's): its
.deb found as scripts/package names it, lintian's tags on it, its control
fields, and an install that must purge without a trace.

    deb = debian_package.Deb("cindrel-term", folder, watched=[...])
    deb.lintian_tags()                  -> the tags lintian prints, [] when clean
    deb.field("Depends")
    with deb.installed(test): ...       -> dpkg -i, then dpkg --purge and the check
"""
import contextlib
import os
import subprocess
import sys

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TREE, "scripts"))
import package  # noqa: E402
import package_deb  # noqa: E402

# Every tag lintian has, pedantic ones too.
TAGS = ("E:", "W:", "I:", "P:", "X:", "O:")


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def tree_name():
    """The packages' name for this tree (1.2.0-dev), as scripts/package
    gives it."""
    return package.tree_name(TREE)[0]


class Deb:
    """The binary package `name` in folder; watched are the folders its
    install may touch, whose paths must be as before once it is purged."""

    def __init__(self, name, folder, watched):
        self.name = name
        self.version = tree_name()
        self.watched = list(watched) + ["/usr/share/doc", "/var/lib/dpkg/info"]
        arch = run("dpkg", "--print-architecture").stdout.strip()
        with open(os.path.join(TREE, "debian", "control"), encoding="utf-8") as control:
            debs = package_deb.deb_names(self.version, control.read(), arch)
        self.path = os.path.join(folder, next(deb for deb in debs if deb.startswith(name + "_")))
        if not os.path.exists(self.path):
            sys.exit(f"{name}: no {self.path}: make it with scripts/package")

    def lintian_tags(self):
        """(lintian's exit code, the tags it printed, all it printed)."""
        result = run(*package_deb.LINTIAN, self.path)
        tags = [line for line in result.stdout.splitlines() if line[:2] in TAGS]
        return result.returncode, tags, result.stdout + result.stderr

    def field(self, name):
        return run("dpkg-deb", "-f", self.path, name).stdout.strip()

    def status(self):
        result = run("dpkg-query", "-W", "-f=${db:Status-Abbrev}", self.name)
        return result.stdout.strip() if result.returncode == 0 else "absent"

    def snapshot(self):
        paths = set()
        for top in self.watched:
            for folder, dirs, files in os.walk(top):
                paths.update(os.path.join(folder, name) for name in dirs + files)
        return paths

    @contextlib.contextmanager
    def installed(self, test, files):
        """Installed with dpkg -i, each of files ({path: mode}) in place,
        for the block; then purged, leaving the watched folders as they
        were. Skips the test where the package is installed already."""
        if self.status() != "absent" and not self.status().startswith("un"):
            test.skipTest(f"{self.name} is installed already: {self.status()}")
        before = self.snapshot()
        result = run("dpkg", "-i", self.path)
        try:
            test.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            test.assertEqual(self.status(), "ii")
            for path, mode in files.items():
                test.assertEqual(os.stat(path).st_mode & 0o777, mode, path)
            yield
        finally:
            purged = run("dpkg", "--purge", self.name)
        test.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        test.assertEqual(self.status(), "absent")
        after = self.snapshot()
        test.assertEqual(sorted(after - before), [], "left behind")
        test.assertEqual(sorted(before - after), [], "taken away")
