"""The release as a user gets it, checked from outside: the versioned zip
holds exactly the programs that ship, the text on running them and the
licence; each program (the screen saver too) is a GUI executable for its
processor that imports only system DLLs and carries no time stamp, symbols
or debug sections; each program with a main window (Cindrel.exe and
CindrelMT.exe of both processors; not the screen saver, which started
without arguments shows its settings) starts under Wine, shows its fire
rate and closes with 0; the sums check out with sha256sum as a user checks
them (SHA256SUMS beside the downloaded zip, Cindrel/SHA256SUMS for the
programs once unzipped, which a changed program fails); and the same
sources packaged again in a second tree at another path give the same
bytes.

usage: package_test.py PACKAGE_DIR --driver E2E_DRIVER.EXE --firerender FIRERENDER
                       [--wine RUNNER]

PACKAGE_DIR is build/package of this tree, made by scripts/package.
FIRERENDER (the native build's) tells the project's version. The driver
and WINEPREFIX must be 64-bit, so that they run both kinds of program;
DISPLAY must be set (run under xvfb-run).
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import harness
import programs

HERE = os.path.dirname(os.path.abspath(__file__))

ARGS = None
TREE = os.path.dirname(HERE)
PROGRAMS = {
    "Cindrel/32-bit/Cindrel.exe": "i686",
    "Cindrel/32-bit/CindrelMT.exe": "i686",
    "Cindrel/32-bit/Cindrel.scr": "i686",
    "Cindrel/64-bit/Cindrel.exe": "x86_64",
    "Cindrel/64-bit/CindrelMT.exe": "x86_64",
    "Cindrel/64-bit/Cindrel.scr": "x86_64",
}
TEXTS = ["Cindrel/README.txt", "Cindrel/LICENSE.txt"]
INNER_SUMS = "Cindrel/SHA256SUMS"


def project_version():
    result = subprocess.run([ARGS.firerender, "--version"], capture_output=True, text=True,
                            check=True, timeout=60)
    return re.fullmatch(r"firerender (\S+)\n", result.stdout).group(1)


def read_package(folder):
    """{file name: bytes} of a package folder."""
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return files


def coff_header(data):
    """(time stamp, symbol table offset, symbol count) of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    return struct.unpack_from("<III", data, pe + 8)


class ReleaseZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = project_version()
        cls.zip_name = f"Cindrel-{cls.version}-windows.zip"
        cls.folder = tempfile.TemporaryDirectory()
        with zipfile.ZipFile(os.path.join(ARGS.package, cls.zip_name)) as archive:
            cls.names = archive.namelist()
            archive.extractall(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_holds_the_programs_the_text_and_the_licence(self):
        self.assertEqual(sorted(os.listdir(ARGS.package)), sorted([self.zip_name, "SHA256SUMS"]))
        self.assertEqual(sorted(self.names), sorted([*PROGRAMS, *TEXTS, INNER_SUMS]))
        with open(self.path("Cindrel/README.txt"), encoding="ascii", newline="") as f:
            text = f.read()
        for words in ("Cindrel %s" % self.version, "Cindrel.exe", "CindrelMT.exe",
                      "Cindrel.scr", "choose Install", "Windows folder",
                      "double-click", "wine 64-bit/Cindrel.exe", "MIT License", "LICENSE.txt"):
            self.assertIn(words, text)
        self.assertNotIn("\n", text.replace("\r\n", ""), "a line end that Notepad may not show")
        with open(self.path("Cindrel/LICENSE.txt"), encoding="ascii", newline="") as shipped, \
                open(os.path.join(TREE, "LICENSE"), encoding="ascii") as source:
            self.assertEqual(shipped.read().replace("\r\n", "\n"), source.read())

    def test_each_program_imports_only_system_dlls(self):
        for name, arch in PROGRAMS.items():
            with self.subTest(program=name):
                # The screen saver keeps its settings in the registry.
                saver = (["--allow", "advapi32.dll", "--require", "user32.dll gdi32.dll advapi32.dll"]
                         if name.endswith(".scr") else [])
                result = subprocess.run(
                    ["sh", os.path.join(HERE, "check_pe.sh"), "--objdump",
                     f"{arch}-w64-mingw32-objdump", "--arch", arch, *saver, self.path(name)],
                    capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_no_program_carries_a_time_stamp_symbols_or_debug_sections(self):
        for name, arch in PROGRAMS.items():
            with self.subTest(program=name):
                with open(self.path(name), "rb") as f:
                    stamp, symbols_at, symbols = coff_header(f.read())
                self.assertEqual((stamp, symbols_at, symbols), (0, 0, 0))
                result = subprocess.run([f"{arch}-w64-mingw32-objdump", "-h", self.path(name)],
                                        capture_output=True, text=True, check=True)
                sections = re.findall(r"^\s*\d+\s+(\S+)", result.stdout, re.M)
                self.assertIn(".text", sections)
                self.assertEqual([s for s in sections if "debug" in s or s.startswith(".stab")], [])

    def sha256sum_check(self, folder):
        """(exit code, {name: what sha256sum said of it}) of checking the
        SHA256SUMS in folder from there, as the texts tell a user to."""
        result = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=folder,
                                capture_output=True, text=True)
        said = dict(line.rsplit(": ", 1) for line in result.stdout.splitlines())
        return result.returncode, said

    def listed(self, sums_path):
        with open(sums_path, encoding="ascii", newline="") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "", "the last line unended")
        return [re.fullmatch(r"[0-9a-f]{64}  (\S+)", line).group(1) for line in lines[:-1]]

    def test_the_sums_beside_the_zip_verify_beside_the_downloaded_zip(self):
        self.assertEqual(self.listed(os.path.join(ARGS.package, "SHA256SUMS")), [self.zip_name])
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(os.path.join(ARGS.package, "SHA256SUMS"), d)
            shutil.copy(os.path.join(ARGS.package, self.zip_name), d)
            code, said = self.sha256sum_check(d)
            self.assertEqual((code, said), (0, {self.zip_name: "OK"}))

    def test_the_programs_sums_verify_where_the_readme_says_and_catch_a_changed_program(self):
        # README.txt tells a user to run the check in the folder that holds it.
        with open(self.path("Cindrel/README.txt"), encoding="ascii") as f:
            text = f.read()
        self.assertRegex(text, r"run in this folder \(the one holding this text\):\s+"
                               r"sha256sum -c SHA256SUMS\s")
        where = os.path.dirname(self.path("Cindrel/README.txt"))
        shipped = {os.path.relpath(self.path(name), where): "OK" for name in PROGRAMS}
        self.assertEqual(sorted(self.listed(os.path.join(where, "SHA256SUMS"))), sorted(shipped))
        self.assertEqual(self.sha256sum_check(where), (0, shipped))

        # The unzipped folder copied with one bit of one program flipped,
        # halfway through the file.
        for program in shipped:
            with self.subTest(changed=program), tempfile.TemporaryDirectory() as d:
                copy = os.path.join(d, "Cindrel")
                shutil.copytree(where, copy)
                with open(os.path.join(copy, program), "r+b") as f:
                    f.seek(len(f.read()) // 2)
                    byte = f.read(1)
                    f.seek(-1, os.SEEK_CUR)
                    f.write(bytes([byte[0] ^ 0x01]))
                code, said = self.sha256sum_check(copy)
                self.assertNotEqual(code, 0)
                self.assertEqual(said, {**shipped, program: "FAILED"})

    def test_each_program_starts_and_closes_under_wine(self):
        # The programs with a main window; a screen saver started without
        # arguments shows its settings instead.
        for name in (name for name in PROGRAMS if name.endswith(".exe")):
            with self.subTest(program=name):
                driver = harness.Driver(ARGS.wine, ARGS.driver, self.path(name))
                try:
                    driver.cmd("start " + harness.to_windows_path(self.path(name)))
                    self.assertEqual(driver.cmd("title"), "Tarvolin!")
                    harness.poll(lambda: programs.rate(driver), lambda n: n > 0,
                                 "the rate climbs above 0 FPS")
                    self.assertEqual(driver.cmd("close 60000", timeout=120), "0")
                finally:
                    driver.shutdown()


class Reproducible(unittest.TestCase):
    """This tree's files copied to a fresh tree at another path (deeper and
    longer) and packaged there from nothing: the package is the same bytes.
    The copy has the tracked files as they are in this tree, edits too, so
    that an uncommitted change does not look like a difference."""

    def test_a_second_tree_at_another_path_packages_the_same_bytes(self):
        with tempfile.TemporaryDirectory(prefix="cindrel-second-") as d:
            other = os.path.join(d, "a", "tree", "somewhere", "else")
            listed = subprocess.run(["git", "-C", TREE, "ls-files", "-z"], capture_output=True,
                                    check=True).stdout.decode().split("\0")
            for name in filter(None, listed):
                source = os.path.join(TREE, name)
                if os.path.lexists(source):
                    os.makedirs(os.path.dirname(os.path.join(other, name)), exist_ok=True)
                    shutil.copy2(source, os.path.join(other, name), follow_symlinks=False)
            started = time.monotonic()
            result = subprocess.run(["sh", "scripts/package"], cwd=other, capture_output=True,
                                    text=True, timeout=1800)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
            print(f"\nthe second tree packaged in {time.monotonic() - started:.0f} s",
                  file=sys.stderr)

            ours = read_package(ARGS.package)
            theirs = read_package(os.path.join(other, "build", "package"))
            self.assertEqual(sorted(theirs), sorted(ours))
            # Which programs differ, before whether the zips do.
            for name in ours:
                if name.endswith(".zip"):
                    with zipfile.ZipFile(os.path.join(ARGS.package, name)) as a, \
                            zipfile.ZipFile(os.path.join(other, "build", "package", name)) as b:
                        for entry in a.namelist():
                            with self.subTest(entry=entry):
                                self.assertEqual(hashlib.sha256(a.read(entry)).hexdigest(),
                                                 hashlib.sha256(b.read(entry)).hexdigest())
            for name in ours:
                with self.subTest(file=name):
                    self.assertEqual(hashlib.sha256(theirs[name]).hexdigest(),
                                     hashlib.sha256(ours[name]).hexdigest())


def main():
    global ARGS
    parser = harness.argument_parser(__doc__)
    parser.add_argument("package")
    parser.add_argument("--firerender", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.package = os.path.abspath(ARGS.package)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
