"""The Wayland client's Debian package as a user gets it: lintian reports
no error, warning or pedantic tag; `dpkg -i` puts the program in
/usr/bin and its page in section 6; the installed program runs as a
wallpaper on a headless sway (as nobody) and shows the fire, cell for
cell against firerender's frame; `dpkg --purge` leaves no trace.

usage: test_deb.py --package FOLDER --firerender FIRERENDER
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

import harness
import sway

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TREE, "scripts"))
import package  # noqa: E402
import package_deb  # noqa: E402

ARGS = None
PACKAGE = "cindrel-wayland"
INSTALLED = {
    "/usr/bin/cindrel-wayland": 0o755,
    "/usr/share/man/man6/cindrel-wayland.6.gz": 0o644,
    "/usr/share/doc/cindrel-wayland/copyright": 0o644,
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


def reference(seed, frames):
    with tempfile.TemporaryDirectory() as folder:
        gif = os.path.join(folder, "frames.gif")
        subprocess.run([ARGS.firerender, "--seed", str(seed), "--frames", str(frames),
                        "--gif", gif], check=True)
        ppm = subprocess.run(["convert", gif, "-coalesce", "-delete", "0--2", "ppm:-"],
                             capture_output=True, check=True).stdout
    return sway.read_ppm(ppm)[2]


def picture(frame, width, height):
    """The frame scaled pixelated to width x height, as rows of bytes."""
    columns = [x * harness.FIRE_WIDTH // width for x in range(width)]
    rows = {}
    for r in range(harness.FIRE_HEIGHT):
        rows[r] = b"".join(frame[r][3 * c:3 * c + 3] for c in columns)
    return [rows[y * harness.FIRE_HEIGHT // height] for y in range(height)]


@unittest.skipUnless(os.geteuid() == 0, "dpkg -i needs root")
class Package(unittest.TestCase):

    def test_lintian_is_clean(self):
        result = run(*package_deb.LINTIAN, ARGS.deb)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "P:")]
        self.assertEqual(tags, [])

    def test_depends_on_the_wayland_client_library(self):
        depends = run("dpkg-deb", "-f", ARGS.deb, "Depends").stdout
        for library in ("libc6", "libwayland-client0", "libxkbcommon0"):
            self.assertIn(library, depends)

    def test_installs_draws_on_sway_and_purges_without_a_trace(self):
        if status() != "absent" and not status().startswith("un"):
            self.skipTest(f"{PACKAGE} is installed already: {status()}")
        before = snapshot()
        result = run("dpkg", "-i", ARGS.deb)
        try:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(status(), "ii")
            for path, mode in INSTALLED.items():
                self.assertEqual(os.stat(path).st_mode & 0o777, mode, path)
            self.assertEqual(run("man", "-w", "6", "cindrel-wayland").stdout.strip(),
                             "/usr/share/man/man6/cindrel-wayland.6.gz")
            size = (640, 360)
            wanted = picture(reference(3, 20), *size)
            with sway.Sway(outputs=[size]) as compositor:
                client = compositor.start(["cindrel-wayland", "--wallpaper", "--seed", "3",
                                           "--frames", "20"], stderr=subprocess.PIPE, text=True)
                try:
                    harness.poll(lambda: compositor.grab()[2], lambda rows: rows == wanted,
                                 "the installed program's fire")
                    client.terminate()
                    _, err = client.communicate(timeout=harness.DEADLINE)
                    self.assertEqual((client.returncode, err), (0, ""))
                finally:
                    if client.poll() is None:
                        client.kill()
                        client.communicate()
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
    parser.add_argument("--firerender", required=True)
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
