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

import debian_package
import harness
import sway

ARGS = None
INSTALLED = {
    "/usr/bin/cindrel-wayland": 0o755,
    "/usr/share/man/man6/cindrel-wayland.6.gz": 0o644,
    "/usr/share/doc/cindrel-wayland/copyright": 0o644,
}
WATCHED = ["/usr/bin", "/usr/share/man/man6"]
run = debian_package.run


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
        code, tags, said = ARGS.deb.lintian_tags()
        self.assertEqual((code, tags), (0, []), said)

    def test_depends_on_the_wayland_client_library(self):
        depends = ARGS.deb.field("Depends")
        for library in ("libc6", "libwayland-client0", "libxkbcommon0"):
            self.assertIn(library, depends)

    def test_installs_draws_on_sway_and_purges_without_a_trace(self):
        with ARGS.deb.installed(self, INSTALLED):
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


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, help="the folder scripts/package fills")
    parser.add_argument("--firerender", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.deb = debian_package.Deb("cindrel-wayland", ARGS.package, WATCHED)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
