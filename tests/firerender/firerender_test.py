"""firerender from the shell: frame hashes against the independent Python
reference (reference/fire_reference.py) and, over long runs, against the
independent straightforward C++ implementation (reference/plainrender.cpp)
for seeds picked at random on each run, the --name=value forms and
--version, the exit code and message for every kind of bad argument list,
and how --gif handles its file: where it cannot be written, a failure or a
signal half way (no file and no temporary left), and what it replaces. The
GIF's pixels are checked by firerender_gif_test.cpp.

usage: firerender_test.py FIRERENDER REFERENCE_PY PLAINRENDER VERSION

VERSION is the project's version, which --version must print.
"""
import os
import random
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

FIRERENDER = None
REFERENCE = None
PLAINRENDER = None
VERSION = None


def run(*args, cwd=None, preexec_fn=None):
    return subprocess.run([FIRERENDER, *args], capture_output=True, text=True, timeout=120,
                          cwd=cwd, preexec_fn=preexec_fn)


def assert_bad_arguments(test, result, why):
    """Exit code 2, nothing on stdout, one message line and the usage (its
    first line "usage: firerender", any further ones indented under it)."""
    test.assertEqual(result.returncode, 2)
    test.assertEqual(result.stdout, "")
    lines = result.stderr.splitlines()
    test.assertGreaterEqual(len(lines), 2, result.stderr)
    test.assertIn(why, lines[0])
    test.assertTrue(lines[1].startswith("usage: firerender"), result.stderr)
    test.assertTrue(all(line.startswith("  ") for line in lines[2:]), result.stderr)


class ChecksumsMatchTheReference(unittest.TestCase):
    def test_random_seeds(self):
        seeds = [0, 4294967295] + [random.randrange(1 << 32) for _ in range(3)]
        for seed in seeds:
            with self.subTest(seed=seed):
                frames = "40"
                ours = run("--seed", str(seed), "--frames", frames, "--checksum")
                self.assertEqual(ours.returncode, 0, ours.stderr)
                theirs = subprocess.run(
                    [sys.executable, REFERENCE, "--seed", str(seed), "--frames", frames],
                    capture_output=True, text=True, check=True, timeout=300)
                self.assertEqual(ours.stdout, theirs.stdout)
                self.assertEqual(len(ours.stdout.splitlines()), 40)

    def test_long_runs(self):
        for seed in [random.randrange(1 << 32) for _ in range(4)]:
            with self.subTest(seed=seed):
                args = ["--seed", str(seed), "--frames", "3000", "--checksum"]
                ours = run(*args)
                self.assertEqual(ours.returncode, 0, ours.stderr)
                theirs = subprocess.run([PLAINRENDER, *args], capture_output=True, text=True,
                                        check=True, timeout=300)
                self.assertEqual(ours.stdout, theirs.stdout)
                self.assertEqual(len(ours.stdout.splitlines()), 3000)

    def test_line_format(self):
        out = run("--frames", "3", "--seed", "7", "--checksum").stdout.splitlines()
        self.assertEqual([line.split(" ")[0] for line in out], ["1", "2", "3"])
        for line in out:
            number, digest = line.split(" ")
            self.assertRegex(digest, r"^[0-9a-f]{16}$")

    def test_without_output_options_prints_nothing(self):
        result = run("--seed", "3", "--frames", "20")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_zero_frames(self):
        result = run("--seed", "3", "--frames", "0", "--checksum")
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_default_is_a_hundred_frames(self):
        result = run("--checksum")
        self.assertEqual(len(result.stdout.splitlines()), 100)


class GifOutput(unittest.TestCase):
    def test_checksums_are_the_same_with_a_gif(self):
        with tempfile.TemporaryDirectory() as d:
            plain = run("--seed", "11", "--frames", "15", "--checksum")
            both = run("--seed", "11", "--frames", "15", "--checksum",
                       "--gif", os.path.join(d, "f.gif"), "--scale", "2")
            self.assertEqual((both.returncode, both.stderr), (0, ""))
            self.assertEqual(both.stdout, plain.stdout)
            self.assertEqual(len(both.stdout.splitlines()), 15)

    def test_without_checksum_prints_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            result = run("--seed", "2", "--frames", "5", "--gif", os.path.join(d, "f.gif"))
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
            self.assertEqual(os.listdir(d), ["f.gif"])

    def test_same_seed_same_file(self):
        with tempfile.TemporaryDirectory() as d:
            first, second = os.path.join(d, "a.gif"), os.path.join(d, "b.gif")
            for path in (first, second):
                self.assertEqual(run("--seed", "5", "--frames", "20", "--gif", path).returncode, 0)
            with open(first, "rb") as a, open(second, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_replaces_an_existing_file_with_the_usual_permissions(self):
        for mask, mode in [(0o022, 0o644), (0o077, 0o600)]:
            with self.subTest(umask=oct(mask)), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "f.gif")
                with open(path, "wb") as old:
                    old.write(b"old contents")
                result = run("--frames", "2", "--gif", path, preexec_fn=lambda: os.umask(mask))
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(path, "rb") as new:
                    self.assertEqual(new.read(6), b"GIF89a")
                self.assertEqual(os.stat(path).st_mode & 0o777, mode)
                self.assertEqual(os.listdir(d), ["f.gif"])

    def test_through_a_link_replaces_the_file_it_leads_to(self):
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "real"))
            target = os.path.join(d, "real", "f.gif")
            with open(target, "wb") as old:
                old.write(b"old contents")
            link = os.path.join(d, "link.gif")
            os.symlink(os.path.join("real", "f.gif"), link)
            result = run("--frames", "2", "--gif", link)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.islink(link))
            with open(target, "rb") as new:
                self.assertEqual(new.read(6), b"GIF89a")
            self.assertEqual(sorted(os.listdir(d)), ["link.gif", "real"])
            self.assertEqual(os.listdir(os.path.join(d, "real")), ["f.gif"])


class GifFileProblems(unittest.TestCase):
    """Where FILE cannot be written firerender says so before any frame;
    when writing fails or a signal ends it later, neither FILE nor the
    temporary is left, and a FILE that was there before is untouched."""

    def test_unwritable_paths_exit_2_and_leave_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "plain"), "w"):
                pass
            os.mkdir(os.path.join(d, "dir"))
            # Not a device such as /dev/null: a faulty build would replace it.
            os.mkfifo(os.path.join(d, "fifo"))
            cases = [
                (os.path.join(d, "missing", "f.gif"), "No such file or directory"),
                (os.path.join(d, "dir"), "it is a directory"),
                (os.path.join(d, "plain", "f.gif"), "Not a directory"),
                (os.path.join(d, "fifo"), "it is not a regular file"),
            ]
            for path, why in cases:
                with self.subTest(path=path):
                    result = run("--frames", "3", "--checksum", "--gif", path)
                    assert_bad_arguments(self, result, why)
                    self.assertIn("cannot write '%s'" % path, result.stderr)
                    self.assertEqual(sorted(os.listdir(d)), ["dir", "fifo", "plain"])
                    self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(d, "fifo")).st_mode))
                    self.assertEqual(os.listdir(os.path.join(d, "dir")), [])

    def test_a_failed_write_leaves_the_old_file(self):
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "f.gif")
            with open(path, "wb") as old:
                old.write(b"old contents")
            result = run("--seed", "1", "--frames", "60", "--gif", path, preexec_fn=small_files)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.splitlines(),
                             ["firerender: cannot write '%s': File too large" % path])
            self.assertEqual(os.listdir(d), ["f.gif"])
            with open(path, "rb") as old:
                self.assertEqual(old.read(), b"old contents")

    def start_long_run(self, directory, *extra):
        """firerender writing a GIF it will not finish, once its temporary
        file is there."""
        process = subprocess.Popen(
            [FIRERENDER, "--frames", "4294967295", "--gif", os.path.join(directory, "f.gif"),
             *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for _ in range(1000):
            if os.listdir(directory) or process.poll() is not None:
                break
            time.sleep(0.01)
        if process.poll() is not None:
            self.fail("firerender ended early: " + process.stderr.read().decode())
        self.assertEqual(len(os.listdir(directory)), 1)
        self.assertTrue(os.listdir(directory)[0].startswith("f.gif."))
        return process

    def test_a_signal_removes_the_temporary(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name), tempfile.TemporaryDirectory() as d:
                process = self.start_long_run(d)
                process.send_signal(number)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, -number)
                self.assertEqual(os.listdir(d), [])

    def test_a_closed_pipe_removes_the_temporary(self):
        with tempfile.TemporaryDirectory() as d:
            process = self.start_long_run(d, "--checksum")
            process.stdout.readline()
            process.stdout.close()
            process.wait(timeout=60)
            process.stderr.close()
            self.assertEqual(process.returncode, -signal.SIGPIPE)
            self.assertEqual(os.listdir(d), [])


class OptionForms(unittest.TestCase):
    """--name=value says what --name value says, in any mix, and
    --version and --help answer alone."""

    def test_joined_values_give_the_same_output(self):
        cases = [
            (["--seed=7", "--frames=4", "--checksum"], ["--seed", "7", "--frames", "4", "--checksum"]),
            (["--frames=3", "--seed", "4294967295", "--checksum"],
             ["--frames", "3", "--seed", "4294967295", "--checksum"]),
            (["--checksum", "--seed=0", "--frames=0"], ["--checksum", "--seed", "0", "--frames", "0"]),
        ]
        for joined, separate in cases:
            with self.subTest(args=joined):
                ours, theirs = run(*joined), run(*separate)
                self.assertEqual((ours.returncode, ours.stderr), (0, ""))
                self.assertEqual(ours.stdout, theirs.stdout)

    def test_joined_gif_options_write_the_same_file(self):
        with tempfile.TemporaryDirectory() as d:
            joined, separate = os.path.join(d, "joined.gif"), os.path.join(d, "separate.gif")
            result = run("--seed=9", "--frames=6", "--gif=" + joined, "--scale=3")
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
            run("--seed", "9", "--frames", "6", "--gif", separate, "--scale", "3")
            with open(joined, "rb") as a, open(separate, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_version_and_help_print_and_exit_0(self):
        cases = [
            (["--version"], "firerender %s\n" % VERSION),
            (["--seed", "3", "--version", "--bogus"], "firerender %s\n" % VERSION),
            (["--help"], None),
            (["--frames=2", "-h"], None),
        ]
        for args, out in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as d:
                result = run(*args, cwd=d)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                if out is None:
                    self.assertTrue(result.stdout.startswith("usage: firerender"), result.stdout)
                else:
                    self.assertEqual(result.stdout, out)
                self.assertEqual(os.listdir(d), [])


class BadArguments(unittest.TestCase):
    CASES = [
        (["--bogus"], "unknown option"),
        (["extra"], "unknown argument 'extra'"),
        (["--"], "unknown argument '--'"),
        (["--seed"], "needs a value"),
        (["--frames", "5", "--frames"], "--frames needs a value"),
        (["--seed", "abc"], "whole number"),
        (["--seed", ""], "whole number"),
        (["--seed", "12x"], "whole number"),
        (["--seed", "0x10"], "whole number"),
        (["--frames", "1.5"], "whole number"),
        (["--frames", "+5"], "whole number"),
        (["--seed", "4294967296"], "--seed needs a whole number 0..4294967295, not '4294967296'"),
        (["--frames", "99999999999999999999999"], "--frames needs a whole number 0..4294967295"),
        (["--seed", "-1"], "--seed needs a whole number 0..4294967295, not '-1'"),
        (["--frames", "-20", "--checksum"], "--frames needs a whole number 0..4294967295, not '-20'"),
        (["--gif"], "--gif needs a value"),
        (["--gif", ""], "--gif needs a file name"),
        (["--gif", "--checksum"], "--gif needs a file name, not '--checksum'"),
        (["--gif", "-"], "--gif needs a file name"),
        (["--gif", "a.gif", "--scale"], "--scale needs a value"),
        (["--gif", "a.gif", "--scale", "0"], "--scale needs a whole number 1..16, not '0'"),
        (["--gif", "a.gif", "--scale", "17"], "--scale needs a whole number 1..16, not '17'"),
        (["--gif", "a.gif", "--scale", "99999999999999999999"], "--scale needs a whole number 1..16"),
        (["--gif", "a.gif", "--scale", "-2"], "--scale needs a whole number 1..16, not '-2'"),
        (["--gif", "a.gif", "--scale", "2.5"], "whole number"),
        (["--scale", "2"], "--scale only sizes the picture of --gif"),
        (["--gif", "a.gif", "--frames", "0"], "at least one frame"),
        (["--gif", "a.gif", "--seed", "x"], "whole number"),
        (["--checksum=x"], "--checksum takes 0 or 1, not 'x'"),
        (["--checksum="], "--checksum takes 0 or 1, not ''"),
        (["--version=1"], "--version takes no value"),
        (["--help="], "--help takes no value"),
        (["--seed="], "--seed needs a whole number 0..4294967295, not ''"),
        (["--seed=", "5"], "--seed needs a whole number 0..4294967295, not ''"),
        (["--frames=-3"], "--frames needs a whole number 0..4294967295, not '-3'"),
        (["--seed=4294967296"], "--seed needs a whole number 0..4294967295"),
        (["--seed=5=6"], "whole number 0..4294967295, not '5=6'"),
        (["--see=1"], "unknown option '--see=1'"),
        (["--seed5"], "unknown option"),
        (["-see", "5"], "unknown option '-see'"),
        (["--=5"], "unknown option"),
        (["--gif="], "--gif needs a file name, not ''"),
        (["--gif=-x.gif"], "--gif needs a file name"),
        (["--gif=a.gif", "--scale="], "--scale needs a whole number"),
        (["--gif=a.gif", "--scale=17"], "--scale needs a whole number 1..16"),
        (["--scale=2"], "--scale only sizes the picture of --gif"),
    ]

    def test_each_bad_list_exits_2_with_one_message_and_usage(self):
        for args, why in self.CASES:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as d:
                result = run(*args, cwd=d)
                assert_bad_arguments(self, result, why)
                self.assertEqual(os.listdir(d), [], "a file written after a bad argument")


class TheCommandLinesGrammar(unittest.TestCase):
    """Every host's grammar: an option given twice counts with its last
    value, one dash is two, a switch takes 0 or 1 after '='."""

    def checksums(self, *args):
        result = run(*args)
        self.assertEqual((result.returncode, result.stderr), (0, ""), args)
        return result.stdout

    def test_the_same_frames_however_the_line_is_written(self):
        expected = self.checksums("--seed", "2", "--frames", "3", "--checksum")
        self.assertEqual(len(expected.splitlines()), 3)
        for args in [
            ["--seed", "9", "--seed", "2", "--frames", "3", "--checksum"],
            ["--seed=1", "--seed=2", "--frames", "7", "--frames=3", "--checksum"],
            ["-seed", "2", "-frames=3", "-checksum"],
            ["--checksum", "--checksum", "--seed", "2", "--frames", "3"],
            ["--checksum=0", "--checksum=1", "--seed", "2", "--frames", "3"],
        ]:
            with self.subTest(args=args):
                self.assertEqual(self.checksums(*args), expected)
        self.assertEqual(self.checksums("--seed", "2", "--frames", "3", "--checksum",
                                        "--checksum=0"), "")

    def test_the_last_gif_and_scale_count(self):
        with tempfile.TemporaryDirectory() as d:
            result = run("--seed", "1", "--frames", "1", "--gif", "a.gif", "--scale", "3",
                         "--gif", "b.gif", "--scale", "1", cwd=d)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertEqual(os.listdir(d), ["b.gif"])
            with open(os.path.join(d, "b.gif"), "rb") as f:
                header = f.read(10)
            # The logical screen is the fire's size: the last scale, 1.
            self.assertEqual(header[6:10], bytes([200, 0, 100, 0]))


if __name__ == "__main__":
    FIRERENDER, REFERENCE, PLAINRENDER, VERSION = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
