"""The hack under the real xscreensaver daemon, which refuses to start hacks
as root: the daemon runs as nobody with a home of the test's own, on an
Xvfb of the test's own, with the hack (copied where nobody may run it)
twice in its programs: list, once with the default look and once with
the blue-gas palette. `xscreensaver-command -select N` shows each one's
fire on the screen, in its palette's colours, drawn by the hack on the
window XSCREENSAVER_WINDOW names; a -select while one runs ends the
running hack, which ends by the daemon's SIGTERM as the daemon logs
(run with --verbose); -deactivate ends the hack; -exit the daemon.

With --installed the programs: list names the hack by its bare name, as
a user adds the packaged one, and the daemon finds it in
/usr/libexec/xscreensaver.

usage: test_daemon.py (--hack CINDREL | --installed) --probe X_PROBE [--display-base N]
                      [unittest options]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import picture_rules
import xhack

ARGS = None
NOBODY = 65534
INSTALLED = "/usr/libexec/xscreensaver/cindrel"
SCREEN = (640, 480)

PREFERENCES = """\
timeout: 1:00:00
cycle: 0
lock: False
splash: False
fade: False
unfade: False
dpmsEnabled: False
mode: one
selected: 0
programs: \\
  {hack} --root \\n\\
  {hack} --root --palette blue-gas \\n\\

"""


def hack_processes(path):
    """The processes running the program at path: pid -> (uid, environment)."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{name}/exe") != path:
                continue
            with open(f"/proc/{name}/environ", "rb") as f:
                env = dict(item.decode(errors="replace").partition("=")[::2]
                           for item in f.read().split(b"\0") if item)
            uid = os.stat(f"/proc/{name}").st_uid
        except OSError:
            continue  # gone meanwhile
        if not env:
            # Mid-exec: the kernel names the new program before it lays out
            # the new environment, which reads as empty until then.
            continue
        found[int(name)] = (uid, env)
    return found


@unittest.skipUnless(os.geteuid() == 0, "runs the daemon as nobody through setpriv: needs root")
class Daemon(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="cindrel-xscreensaver-")
        os.chmod(cls.home, 0o755)
        if ARGS.installed:
            cls.hack, listed = INSTALLED, "cindrel"
        else:
            cls.hack = listed = os.path.join(cls.home, "cindrel")
            shutil.copy(ARGS.hack, cls.hack)
            os.chmod(cls.hack, 0o755)
        with open(os.path.join(cls.home, ".xscreensaver"), "w") as f:
            f.write(PREFERENCES.format(hack=listed))
        for path in (cls.home, os.path.join(cls.home, ".xscreensaver")):
            os.chown(path, NOBODY, NOBODY)
        cls.server = xhack.Xvfb(ARGS.display_base, [(*SCREEN, 24)])
        cls.server.__enter__()
        cls.display = cls.server.display
        cls.log = open(os.path.join(cls.home, "daemon.log"), "w")
        cls.daemon = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             "env", f"HOME={cls.home}", f"DISPLAY={cls.display}", "xscreensaver", "--no-splash", "--verbose"],
            stdout=cls.log, stderr=subprocess.STDOUT)
        harness.poll(lambda: cls.command("-version").returncode, lambda code: code == 0,
                     "the daemon answers")
        probe = xhack.Probe(ARGS.probe, cls.display)
        cls.palettes = {0: set(probe.colours(0)), 1: set(probe.colours(1))}
        probe.close()

    @classmethod
    def tearDownClass(cls):
        cls.command("-exit")
        try:
            cls.daemon.wait(timeout=harness.DEADLINE)
        except subprocess.TimeoutExpired:
            cls.daemon.kill()
            cls.daemon.wait()
        cls.server.__exit__()
        cls.log.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def command(cls, *args):
        return subprocess.run(["xscreensaver-command", "-display", cls.display, *args],
                              capture_output=True, text=True, timeout=60)

    def select(self, number, palette):
        """Selects programs: entry number; its hack's pid once the screen
        shows its fire exactly, in that palette's colours."""
        self.assertEqual(self.command("-select", str(number)).returncode, 0)
        running = harness.poll(lambda: hack_processes(self.hack), lambda found: len(found) == 1,
                               f"one hack running for -select {number}")
        pid, (uid, env) = next(iter(running.items()))
        self.assertEqual(uid, NOBODY)
        window = env.get("XSCREENSAVER_WINDOW")
        self.assertTrue(window, "the daemon named no window")

        def screen():
            rows = xhack.grab(self.display, (0, 0, *SCREEN))
            return picture_rules.fire_image_problems(rows, *SCREEN, self.palettes[palette])
        harness.poll(screen, lambda problems: not problems, f"the fire of -select {number}")
        return pid

    def ended(self, pid, how):
        harness.poll(lambda: pid in hack_processes(self.hack), lambda alive: not alive,
                     f"the hack ends on {how}")

    def test_select_shows_each_fire_and_deactivate_ends_it(self):
        # A -select while one runs: the daemon ends the running hack and
        # starts the other, and logs how the one it ended went.
        # -deactivate ends the daemon's drawing process with its hack.
        ended = []
        for number, palette, then in ((1, 0, "-select"), (2, 1, "-deactivate"),
                                      (1, 0, "-deactivate")):
            with self.subTest(select=number):
                pid = self.select(number, palette)
                if then == "-deactivate":
                    started = time.monotonic()
                    self.assertEqual(self.command("-deactivate").returncode, 0)
                    self.ended(pid, then)
                    print(f"\n  the hack ended {time.monotonic() - started:.2f} s after -deactivate",
                          file=sys.stderr)
                else:
                    ended.append(pid)
        self.assertEqual(hack_processes(self.hack), {})

        def log():
            with open(self.log.name) as f:
                return f.read().splitlines()
        # Ended by SIGTERM, the hack ends by it, as the daemon's own do: the
        # daemon logs it so (with --verbose) once it has seen it go.
        for pid in ended:
            how = harness.poll(lambda: [line for line in log()
                                        if f"pid {pid} (" in line and "exited" in line],
                               bool, f"the daemon's word on pid {pid}")
            self.assertEqual(len(how), 1, how)
            self.assertIn("exited normally with SIGTERM", how[0])
        # The daemon passes on what its hacks write to standard error: the
        # hack's messages (an X error, say) start with its name.
        self.assertEqual([line for line in log() if "cindrel: " in line], [])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--hack")
    which.add_argument("--installed", action="store_true")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--display-base", type=int, default=720)
    ARGS, rest = parser.parse_known_args()
    if ARGS.hack:
        ARGS.hack = os.path.abspath(ARGS.hack)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
