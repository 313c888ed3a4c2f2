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
import subprocess
import sys
import tempfile
import unittest

import harness
import tmux

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TREE, "scripts"))
import package  # noqa: E402

ARGS = None


def text_of(path):
    with open(path) as f:
        return f.read()
PACKAGE = "cindrel-term"
INSTALLED = {
    "/usr/bin/cindrel-term": 0o755,
    "/usr/share/man/man6/cindrel-term.6.gz": 0o644,
    "/usr/share/doc/cindrel-term/copyright": 0o644,
}
WATCHED = ["/usr/bin", "/usr/share/man/man6", "/usr/share/doc", "/var/lib/dpkg/info"]


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def snapshot():
    paths = set()
    for top in WATCHED:
        for folder, dirs, files in os.walk(top):
            paths.update(os.path.join(folder, name) for name in dirs + files)
    return paths


def status():
    result = run("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE)
    return result.stdout.strip() if result.returncode == 0 else "absent"


class Package(unittest.TestCase):

    def test_lintian_says_nothing(self):
        result = run("lintian", "-EviIL", "+pedantic", ARGS.deb)
        tags = [line for line in result.stdout.splitlines()
                if line[:2] in ("E:", "W:", "I:", "P:", "X:", "O:")]
        self.assertEqual(tags, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_version_and_its_dependencies(self):
        version = run("dpkg-deb", "-f", ARGS.deb, "Version").stdout.strip()
        self.assertEqual(version, ARGS.name.replace("-dev", "~dev"))
        self.assertIn("libc6", run("dpkg-deb", "-f", ARGS.deb, "Depends").stdout)
        # Its own runtime only: no X11 library for a terminal program.
        self.assertNotIn("libx11", run("dpkg-deb", "-f", ARGS.deb, "Depends").stdout)

    @unittest.skipUnless(os.geteuid() == 0, "dpkg -i needs root")
    def test_installs_draws_and_purges_without_a_trace(self):
        if status() != "absent" and not status().startswith("un"):
            self.skipTest(f"{PACKAGE} is installed already: {status()}")
        before = snapshot()
        result = run("dpkg", "-i", ARGS.deb)
        server = tmux.Server(f"cindrel-term-deb-{os.getpid()}")
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(status(), "ii")
            for path, mode in INSTALLED.items():
                self.assertEqual(os.stat(path).st_mode & 0o777, mode, path)
            self.assertEqual(run("man", "-w", "6", "cindrel-term").stdout.strip(),
                             "/usr/share/man/man6/cindrel-term.6.gz")
            # The tree's one version, as its packages are named.
            self.assertEqual(run("/usr/bin/cindrel-term", "--version").stdout,
                             f"cindrel-term {ARGS.name}\n")
            with tempfile.TemporaryDirectory(prefix="cindrel-term-deb-") as folder:
                done = os.path.join(folder, "status")
                server.window("installed", f"env LC_ALL=C.UTF-8 /usr/bin/cindrel-term --frames 30 "
                                           f"--stats {folder}/stats; echo $? > {done}; "
                                           "sleep 1000000", 80, 24)
                harness.poll(lambda: os.path.exists(done) and text_of(done), bool,
                             "the installed player ended")
                with open(done) as f:
                    self.assertEqual(f.read().strip(), "0")
                self.assertEqual(tmux.read_stats(f"{folder}/stats")["shown"], 30)
        finally:
            server.close()
            purged = run("dpkg", "--purge", PACKAGE)
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertEqual(status(), "absent")
        self.assertEqual(sorted(snapshot() - before), [], "left behind")
        self.assertEqual(sorted(before - snapshot()), [], "taken away")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, help="the folder scripts/package fills")
    ARGS, rest = parser.parse_known_args()
    with open(os.path.join(TREE, "CMakeLists.txt"), encoding="utf-8") as cmake, \
            open(os.path.join(TREE, "CHANGELOG.md"), encoding="utf-8") as changelog:
        ARGS.name, _ = package.package_name(cmake.read(), changelog.read())
    arch = run("dpkg", "--print-architecture").stdout.strip()
    ARGS.deb = os.path.join(ARGS.package,
                            f"{PACKAGE}_{ARGS.name.replace('-dev', '~dev')}_{arch}.deb")
    if not os.path.exists(ARGS.deb):
        sys.exit(f"term_deb_test: no {ARGS.deb}: make it with scripts/package")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
