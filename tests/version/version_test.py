"""One version for one tree, built from scratch: a copy of the tree's files
with its CMakeLists.txt and CHANGELOG.md rewritten, once as a development
tree (an Unreleased section on top) and once as the release it leads to,
configured and built natively and for 32-bit Windows. Every command-line
program's --version (firerender, the hack cindrel, cindrel-term) and the
saver's version block (its fixed numbers, its prerelease flag, its
strings), read back with windres, say what the known answers say; and the
packaging names its MSI's ProductVersion and the .debs' versions by the
same rule.

usage: version_test.py --tree TREE --scratch FOLDER
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

ARGS = None

# (what, project version, changelog, name, Windows numbers, MSI version,
#  Debian version): known answers, not the tree's own version.
CASES = [
    ("a development tree", "3.4.5", "# Changelog\n\n## Unreleased\n\n- next\n\n"
     "## 3.4.5 — 2027-01-01\n\n- first\n", "3.5.0-dev", "3.4.65535.0", "3.4.65535", "3.5.0~dev"),
    ("its release", "3.5.0", "# Changelog\n\n## 3.5.0 — 2027-02-01\n\n- next\n\n"
     "## 3.4.5 — 2027-01-01\n\n- first\n", "3.5.0", "3.5.0.0", "3.5.0", "3.5.0"),
]
PROGRAMS = ["firerender", "cindrel", "cindrel-term"]
WINDRES = "i686-w64-mingw32-windres"


def copy_tree(tree, into):
    """The tree's files as git knows them, edits included."""
    listed = subprocess.run(["git", "-C", tree, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = os.path.join(tree, name)
        if os.path.isfile(source):
            os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(into, name))


def build(source, folder, targets, *options):
    subprocess.run(["cmake", "-S", source, "-B", folder, "-G", "Ninja", "-DBUILD_TESTING=OFF",
                    "-DCINDREL_BENCHMARKS=OFF", *options], check=True, capture_output=True)
    result = subprocess.run(["ninja", "-C", folder, "-j2", *targets], capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise AssertionError(result.stdout[-3000:] + result.stderr[-3000:])


def version_block(path):
    """{field: value} of a PE file's version block as windres decompiles it."""
    rc = subprocess.run([WINDRES, "-J", "coff", "-O", "rc", "-i", path], capture_output=True,
                        text=True, check=True).stdout
    block = {}
    for field in ("FILEVERSION", "PRODUCTVERSION"):
        block[field] = ".".join(re.search(rf"^\s*{field} (\d+), (\d+), (\d+), (\d+)$", rc,
                                          re.M).groups())
    # windres leaves out flags of 0.
    flags = re.search(r"^\s*FILEFLAGS (\S+)$", rc, re.M)
    block["FILEFLAGS"] = int(flags.group(1), 0) if flags else 0
    for field in ("FileVersion", "ProductVersion"):
        block[field] = re.search(rf'VALUE "{field}", "([^"]*)"', rc).group(1)
    return block


class OneVersion(unittest.TestCase):

    def test_every_program_and_the_packaging_say_the_trees_version(self):
        sys.path.insert(0, os.path.join(ARGS.tree, "scripts"))
        import package
        import package_deb
        with open(os.path.join(ARGS.tree, "debian", "control"), encoding="utf-8") as f:
            control = f.read()
        for what, project, changelog, name, windows, msi, debian in CASES:
            with self.subTest(what):
                scratch = os.path.join(ARGS.scratch, re.sub(r"\W+", "-", what))
                shutil.rmtree(scratch, ignore_errors=True)
                source = os.path.join(scratch, "source")
                copy_tree(ARGS.tree, source)
                with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
                    cmake = f.read()
                cmake, found = re.subn(r"^project\(Cindrel VERSION \S+",
                                       f"project(Cindrel VERSION {project}", cmake, flags=re.M)
                self.assertEqual(found, 1)
                with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                    f.write(cmake)
                with open(os.path.join(source, "CHANGELOG.md"), "w", encoding="utf-8") as f:
                    f.write(changelog)

                native = os.path.join(scratch, "native")
                build(source, native, PROGRAMS)
                said = {}
                for program in PROGRAMS:
                    result = subprocess.run([os.path.join(native, "bin", program), "--version"],
                                            capture_output=True, text=True, timeout=60,
                                            env={**os.environ, "DISPLAY": ""})
                    said[program] = (result.returncode, result.stdout)
                windows_build = os.path.join(scratch, "win32")
                build(source, windows_build, ["CindrelSaver"], "-DCMAKE_TOOLCHAIN_FILE="
                      + os.path.join(source, "cmake", "mingw-w64-i686.cmake"))
                said["Cindrel.scr"] = version_block(os.path.join(windows_build, "bin",
                                                                 "Cindrel.scr"))
                said["packaging"] = package.package_name(cmake, changelog)
                said[".debs"] = package_deb.deb_names(package.package_name(cmake, changelog)[0],
                                                      control, "amd64")
                # VS_FF_PRERELEASE marks a development build.
                expected = {program: (0, f"{program} {name}\n") for program in PROGRAMS}
                expected["Cindrel.scr"] = {"FILEVERSION": windows, "PRODUCTVERSION": windows,
                                           "FILEFLAGS": 0x2 if name.endswith("-dev") else 0,
                                           "FileVersion": name, "ProductVersion": name}
                expected["packaging"] = (name, msi)
                expected[".debs"] = [f"{package}_{debian}_amd64.deb"
                                     for package in re.findall(r"^Package: (\S+)$", control,
                                                               re.M)]
                self.assertEqual(said, expected)
                shutil.rmtree(scratch, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--scratch", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
