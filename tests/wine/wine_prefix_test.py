"""cmake/wine-prefix against stand-ins for Wine's commands, which fail when a
case tells them to: a failed attempt is shown and made again from nothing,
two failures end in a clear message and no prefix, a half-made directory is
never taken for a prefix, and only a finished, checked prefix is renamed
into place.

usage: wine_prefix_test.py SCRIPT [unittest options]

The real Wine is not run here: the soak (tests/soak/prefix_soak.py) and
every Windows suite make real prefixes with the same script.
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# One stand-in for wine, wineboot and wineserver, told apart by the name it
# is called by. It logs each call with the prefix it ran in. wineboot makes
# the prefix as Wine does (it must not exist yet: Wine then makes it
# itself), with the 32-bit side in a 64-bit one. FAIL_wineboot and FAIL_cmd
# say how many of the first calls of wineboot and of a cmd fail.
FAKE = r"""#!/bin/sh
name=$(basename "$0")
echo "$name $* in $WINEPREFIX" >>"$FAKE_DIR/calls"
case $name-$1 in
    wine-cmd|wine-*cmd.exe) name=cmd ;;
esac
count_file="$FAKE_DIR/count-$name"
count=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$count" >"$count_file"
eval "fails=\${FAIL_$name:-0}"
case $name in
    wineboot)
        if [ -e "$WINEPREFIX" ]; then echo "the prefix was made before wineboot"; exit 9; fi
        mkdir -p "$WINEPREFIX/drive_c/windows/system32"
        if [ "${WINEARCH:-win64}" = win64 ] || [ -n "${FAKE_ALWAYS_64:-}" ]; then
            mkdir "$WINEPREFIX/drive_c/windows/syswow64"
        fi
        echo wine-fake >"$WINEPREFIX/wineserver"
        if [ "$count" -le "$fails" ]; then
            echo "wine: could not load kernel32.dll, status c0000135"
            exit 53
        fi ;;
    cmd)
        if [ "$count" -gt "$fails" ]; then echo "$4"; fi ;;
esac
exit 0
"""

KERNEL32 = "could not load kernel32.dll, status c0000135"


class WinePrefix(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wine-prefix-test-")
        self.addCleanup(self.dir.cleanup)
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        fake = os.path.join(bin_dir, "fake")
        with open(fake, "w") as f:
            f.write(FAKE)
        os.chmod(fake, 0o755)
        for name in ("wine", "wineboot", "wineserver"):
            os.symlink("fake", os.path.join(bin_dir, name))
        self.env = {"PATH": bin_dir + os.pathsep + os.environ["PATH"], "FAKE_DIR": self.dir.name,
                    "TMPDIR": self.dir.name}
        self.prefix = os.path.join(self.dir.name, "build", "wineprefix")

    def run_script(self, arch="win64", **env):
        return subprocess.run(["sh", SCRIPT, self.prefix, arch], env={**self.env, **env},
                              capture_output=True, text=True, timeout=60)

    def calls(self):
        try:
            with open(os.path.join(self.dir.name, "calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def leftovers(self):
        parent = os.path.dirname(self.prefix)
        return sorted(name for name in os.listdir(parent) if ".making-" in name)

    def assert_made(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, ".cindrel-ready")))
        self.assertEqual(self.leftovers(), [])
        # Everything ran in the temporary place; nothing in DIR itself.
        self.assertFalse([call for call in self.calls() if call.endswith(" in " + self.prefix)])

    def test_attempts(self):
        # (case, environment, kind, made?, wineboot calls, what the output must say)
        cases = [
            ("first try", {}, "win64", True, 1, []),
            ("wineboot fails once", {"FAIL_wineboot": "1"}, "win64", True, 2,
             ["attempt 1", "wineboot -i exited with 53", KERNEL32, "once more from nothing"]),
            ("the check answers nothing once", {"FAIL_cmd": "1"}, "win32", True, 2,
             ["attempt 1", "running a Windows program in it", "did not answer"]),
            ("wineboot fails twice", {"FAIL_wineboot": "2"}, "win64", False, 2,
             ["attempt 1", "attempt 2", KERNEL32, "FAILED to make the win64 Wine prefix"]),
            ("a 64-bit prefix for a 32-bit build", {"FAKE_ALWAYS_64": "1"}, "win32", False, 2,
             ["a 64-bit prefix where a 32-bit one was asked for", "FAILED"]),
        ]
        for name, env, kind, made, boots, said in cases:
            with self.subTest(name):
                self.fresh()
                result = self.run_script(kind, **env)
                output = result.stdout + result.stderr
                if made:
                    self.assert_made(result)
                else:
                    self.assertEqual(result.returncode, 1, output)
                    self.assertFalse(os.path.exists(self.prefix), "a failed prefix left in place")
                    self.assertEqual(self.leftovers(), [])
                    self.assertIn("FAILED", result.stderr)
                self.assertEqual(sum(call.startswith("wineboot -i") for call in self.calls()), boots)
                for text in said:
                    self.assertIn(text, output)
                if "FAILED" in said:
                    # The first attempt's output comes before the final word.
                    self.assertLess(output.index("attempt 1"), output.index("FAILED"))

    def test_made_prefix_is_kept(self):
        self.assert_made(self.run_script())
        before = self.calls()
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.calls(), before, "Wine run again for a made prefix")

    def test_half_made_directory_is_made_again(self):
        # What `mkdir -p` and a failed wineboot used to leave behind, and an
        # attempt that was killed half way.
        os.makedirs(os.path.join(self.prefix, "drive_c"))
        os.makedirs(self.prefix + ".making-old/prefix/dosdevices")
        result = self.run_script()
        self.assert_made(result)
        self.assertIn("never finished", result.stdout)
        self.assertTrue(os.path.isdir(os.path.join(self.prefix, "drive_c", "windows", "syswow64")))

    def test_other_directory_is_left_alone(self):
        os.makedirs(self.prefix)
        keep = os.path.join(self.prefix, "notes.txt")
        open(keep, "w").close()
        result = self.run_script()
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("neither a Wine prefix nor empty", result.stderr)
        self.assertTrue(os.path.exists(keep))
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
