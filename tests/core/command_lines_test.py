"""Every host's command line against one table of probes: the same exit
code, the same output and the same message shape from each host that takes
the probe's options.

    command_lines_test.py --version VERSION --host PROGRAM [--host PROGRAM ...]

Each probe ends in an answer or a refusal, never a run: an accepted line
is checked with --version after it, which answers only once everything
before it was taken. A host takes part in a probe when its --help lists
every option the probe names. PROG in a probe's texts is the host's name.
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

PALETTES = "fire, blue-gas, green, violet, white-hot-embers"

# (arguments, exit code, what the output is, the message's first line).
# The output: "version" for the version line, "usage" for the help, ""
# for nothing.
PROBES = [
    (["--smooth=0", "--version"], 0, "version", ""),
    (["--smooth=1", "--smooth", "--version"], 0, "version", ""),
    (["--speed", "30", "--speed", "40", "--version"], 0, "version", ""),
    (["--speed=30", "--speed", "40", "--version"], 0, "version", ""),
    (["-speed", "30", "-version"], 0, "version", ""),
    (["-seed=5", "-seed", "6", "--version"], 0, "version", ""),
    (["--palette", "violet", "-palette=blue-gas", "--version"], 0, "version", ""),
    (["--frames", "0", "--version"], 0, "version", ""),
    (["--version"], 0, "version", ""),
    (["--version", "--bogus"], 0, "version", ""),
    (["--help"], 0, "usage", ""),
    (["-h"], 0, "usage", ""),
    (["-help"], 0, "usage", ""),
    (["--smooth=2"], 2, "", "PROG: --smooth takes 0 or 1, not '2'"),
    (["--fps=on"], 2, "", "PROG: --fps takes 0 or 1, not 'on'"),
    (["--speed", "5"], 2, "", "PROG: --speed needs a whole number 10..240, not '5'"),
    (["-speed=241"], 2, "", "PROG: --speed needs a whole number 10..240, not '241'"),
    (["--flame-height", "x"], 2, "", "PROG: --flame-height needs a whole number 1..5, not 'x'"),
    (["--seed", "x"], 2, "", "PROG: --seed needs a whole number 0..4294967295, not 'x'"),
    (["--seed", "-1"], 2, "", "PROG: --seed needs a whole number 0..4294967295, not '-1'"),
    (["--seed=4294967296"], 2, "",
     "PROG: --seed needs a whole number 0..4294967295, not '4294967296'"),
    (["--frames", "-1"], 2, "", "PROG: --frames needs a whole number 0..4294967295, not '-1'"),
    (["--palette", "red"], 2, "", f"PROG: --palette is one of {PALETTES}, not 'red'"),
    (["--speed"], 2, "", "PROG: --speed needs a value"),
    (["--seed"], 2, "", "PROG: --seed needs a value"),
    (["--speed", "30", "--palette"], 2, "", "PROG: --palette needs a value"),
    (["--bogus"], 2, "", "PROG: unknown option '--bogus'"),
    (["-bogus=1"], 2, "", "PROG: unknown option '-bogus=1'"),
    (["bogus"], 2, "", "PROG: unknown argument 'bogus'"),
    (["--"], 2, "", "PROG: unknown argument '--'"),
    (["--help=1"], 2, "", "PROG: --help takes no value: '--help=1'"),
    (["--version="], 2, "", "PROG: --version takes no value: '--version='"),
]

# Every host's help ends its options with the grammar in these words.
GRAMMAR = ("An option may be written with one dash or two (-speed 30), its value after it\n"
           "or joined with '=' (--speed=30). A switch alone turns it on, and takes 0 or 1\n"
           "after '=' (--smooth=0). Given twice, an option counts with its last value.\n")


def run(program, arguments):
    environment = dict(os.environ)
    # No display and no terminal to take: a host that ran instead of
    # answering fails at once rather than drawing.
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([program, *arguments], capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL, env=environment)


def options_named(arguments):
    names = set()
    for argument in arguments:
        found = re.match(r"--?([a-z][a-z-]*)", argument)
        if found:
            names.add(found.group(1))
    return names


class Hosts(unittest.TestCase):
    def setUp(self):
        self.hosts = []
        for program in ARGS.host:
            result = run(program, ["--help"])
            self.assertEqual((result.returncode, result.stderr), (0, ""), program)
            listed = set(re.findall(r"^  --([a-z][a-z-]*)", result.stdout, re.M))
            self.hosts.append((program, os.path.basename(program), result.stdout, listed))

    def test_each_probe_alike_on_every_host_that_takes_its_options(self):
        for arguments, code, output, message in PROBES:
            named = options_named(arguments) - {"bogus", "h"}
            for program, name, _, listed in self.hosts:
                if not named <= listed:
                    continue
                with self.subTest(host=name, arguments=arguments):
                    result = run(program, arguments)
                    self.assertEqual(result.returncode, code, result.stderr)
                    if output == "version":
                        self.assertEqual(result.stdout, f"{name} {ARGS.version}\n")
                    elif output == "usage":
                        self.assertTrue(result.stdout.startswith(f"usage: {name} "), result.stdout)
                    else:
                        self.assertEqual(result.stdout, "")
                    if code == 0:
                        self.assertEqual(result.stderr, "")
                        continue
                    lines = result.stderr.splitlines()
                    self.assertEqual(lines[0], message.replace("PROG", name))
                    self.assertTrue(lines[1].startswith(f"usage: {name} ["), result.stderr)
                    self.assertTrue(all(line.startswith("  ") for line in lines[2:]),
                                    result.stderr)

    def test_the_probes_reach_more_than_one_host(self):
        # A probe of the look's options and one of the core's reach every
        # host built with them: the table is not quietly skipped.
        for option in ["seed", "help", "version"]:
            self.assertEqual([name for _, name, _, listed in self.hosts if option not in listed],
                             [], option)
        self.assertGreaterEqual(sum("speed" in listed for *_, listed in self.hosts), 2)

    def test_one_help_layout(self):
        for _, name, text, listed in self.hosts:
            with self.subTest(host=name):
                lines = text.splitlines()
                self.assertTrue(all(len(line) <= 79 for line in lines),
                                [line for line in lines if len(line) > 79])
                self.assertIn("\n\nOptions:\n", text)
                self.assertIn("\n" + GRAMMAR, text)
                self.assertIn("  --help, -h ", text)
                # The usage names every option the help lists.
                usage = text.split("\n\n")[0]
                for option in listed:
                    self.assertIn(f"--{option}", usage)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--host", action="append", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
