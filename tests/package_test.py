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

The installers, each in a Wine prefix of its own made for the test: the
x64 MSI in a 64-bit prefix and the x86 MSI in a 32-bit one install silently
with exit code 0; the programs and texts are where they belong with the
bytes of the zip's, the Start-menu entries and the uninstall entry are
there, and the installed screen saver runs full screen from the system
folder and ends on a key with 0; uninstalling leaves no file, shortcut or
entry behind, and the user's settings where they were. The x86 MSI in a
64-bit prefix refuses to install and leaves nothing. The packages carry
the time of the commit, and a development build's name.

usage: package_test.py PACKAGE_DIR --driver E2E_DRIVER.EXE --driver32 E2E_DRIVER.EXE
                       --firerender FIRERENDER [--wine RUNNER]

PACKAGE_DIR is build/package of this tree, made by scripts/package.
FIRERENDER (the native build's) tells the project's version. The driver
and WINEPREFIX must be 64-bit, so that they run both kinds of program;
the second driver is the 32-bit build's, for the 32-bit prefix. DISPLAY
must be set (run under xvfb-run).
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

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "scripts"))
import package  # noqa: E402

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


def tree_texts():
    with open(os.path.join(TREE, "CMakeLists.txt"), encoding="utf-8") as cmake, \
            open(os.path.join(TREE, "CHANGELOG.md"), encoding="utf-8") as changelog:
        return cmake.read(), changelog.read()


DEB_ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def package_names(name):
    deb = f"cindrel-xscreensaver_{name.replace('-dev', '~dev')}_{DEB_ARCH}.deb"
    return {"zip": f"Cindrel-{name}-windows.zip", "x64": f"Cindrel-{name}-x64.msi",
            "x86": f"Cindrel-{name}-x86.msi", "deb": deb}


def commit_time():
    """The time the packages carry: SOURCE_DATE_EPOCH or this tree's commit."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", TREE, "log", "-1", "--format=%ct"],
                              capture_output=True, text=True, check=True).stdout)


def read_package(folder):
    """{file name: bytes} of a package folder."""
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return files


def flip_a_bit_halfway(path):
    """Changes a file as a bad download might: one bit, halfway through."""
    with open(path, "r+b") as f:
        f.seek(len(f.read()) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x01]))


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
        cls.name, _ = package.package_name(*tree_texts())
        cls.packages = package_names(cls.name)
        cls.zip_name = cls.packages["zip"]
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
        self.assertEqual(sorted(os.listdir(ARGS.package)),
                         sorted([*self.packages.values(), "SHA256SUMS"]))
        self.assertEqual(sorted(self.names), sorted([*PROGRAMS, *TEXTS, INNER_SUMS]))
        with open(self.path("Cindrel/README.txt"), encoding="ascii", newline="") as f:
            text = f.read()
        for words in ("Cindrel %s" % self.name, "Cindrel.exe", "CindrelMT.exe",
                      "Cindrel.scr", "choose Install", "Windows folder",
                      "double-click", "wine 64-bit/Cindrel.exe", "MIT License", "LICENSE.txt",
                      self.packages["x64"], self.packages["x86"], "ask for an administrator",
                      "refuses to install on 64-bit", "uses the file where it lies",
                      "needs an administrator", "More info, then Run anyway", "tick Unblock",
                      "reg delete HKCU\\Software\\Cindrel /f",
                      "certutil -hashfile 64-bit\\Cindrel.exe SHA256"):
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

    def test_the_sums_beside_the_packages_verify_there_and_catch_a_changed_one(self):
        packages = list(self.packages.values())
        self.assertEqual(self.listed(os.path.join(ARGS.package, "SHA256SUMS")), packages)
        with tempfile.TemporaryDirectory() as d:
            for name in ["SHA256SUMS", *packages]:
                shutil.copy(os.path.join(ARGS.package, name), d)
            self.assertEqual(self.sha256sum_check(d), (0, {name: "OK" for name in packages}))
        for changed in packages:
            with self.subTest(changed=changed), tempfile.TemporaryDirectory() as d:
                for name in ["SHA256SUMS", *packages]:
                    shutil.copy(os.path.join(ARGS.package, name), d)
                flip_a_bit_halfway(os.path.join(d, changed))
                code, said = self.sha256sum_check(d)
                self.assertNotEqual(code, 0)
                self.assertEqual(said, {**{name: "OK" for name in packages}, changed: "FAILED"})

    def test_every_entry_and_both_installers_carry_the_commits_time(self):
        when = commit_time()
        with zipfile.ZipFile(os.path.join(ARGS.package, self.zip_name)) as archive:
            times = {info.date_time for info in archive.infolist()}
        # A zip entry's time goes in steps of two seconds.
        self.assertEqual(times, {time.gmtime(when - when % 2)[:6]})
        # msiinfo shows the time in the zone it runs in.
        shown = time.strftime("%a %b %e %H:%M:%S %Y", time.gmtime(when))
        for arch in ("x64", "x86"):
            with self.subTest(installer=arch):
                info = subprocess.run(["msiinfo", "suminfo",
                                       os.path.join(ARGS.package, self.packages[arch])],
                                      capture_output=True, text=True, check=True,
                                      env={**os.environ, "TZ": "UTC", "LC_ALL": "C"}).stdout
                self.assertIn(f"Created: {shown}\n", info)
                self.assertIn(f"Last saved: {shown}\n", info)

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
                flip_a_bit_halfway(os.path.join(copy, program))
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


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SETTINGS_KEY = r"HKCU\Software\Cindrel\Screen Saver"
SAVER_CLASS = "WindowsScreenSaverClass"
# msiexec's ERROR_INSTALL_FAILURE (1603), as a Unix exit code keeps it.
INSTALL_FAILURE = 1603 % 256


class Prefix:
    """A fresh Wine prefix under build/, used while the context lasts: the
    environment of everything started in it (WINEPREFIX set, Wine's menu
    builder off, so that installing changes nothing of this machine's own
    desktop menus)."""

    def __init__(self, name, arch):
        self.path = os.path.join(TREE, "build", "package-test", name)
        self.arch = arch
        self.env = {**os.environ, "WINEPREFIX": self.path, "WINEARCH": arch,
                    "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}

    def __enter__(self):
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        subprocess.run(["sh", os.path.join(TREE, "cmake", "wine-prefix"), self.path, self.arch],
                       env=self.env, check=True, timeout=900, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.saved = os.environ.copy()
        os.environ.update(self.env)  # the harness finds the prefix's processes from it
        return self

    def __exit__(self, *_):
        os.environ.clear()
        os.environ.update(self.saved)
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=120)

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def run(self, *command, timeout=600):
        return subprocess.run([ARGS.wine, *command], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def reg_query(self, key):
        """{value name: data} of a key in the prefix's own view (64-bit in a
        64-bit prefix), or None where there is no such key."""
        view = ["/reg:64"] if self.arch == "win64" else []
        result = self.run("reg", "query", key, *view, timeout=120)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.replace("\r", "").splitlines():
            found = re.fullmatch(r"    (.*?)    (REG_\w+)    ?(.*)", line)
            if found:
                values[found.group(1)] = found.group(3)
        return values

    def cindrel_paths(self):
        """Every file or folder of the prefix's drive C: with Cindrel in its name."""
        return sorted(os.path.relpath(os.path.join(folder, name), self.drive_c())
                      for folder, folders, files in os.walk(self.drive_c())
                      for name in folders + files if "cindrel" in name.lower())


class Installers(unittest.TestCase):
    """Each MSI installed and removed by Wine's msiexec, silently, in a
    prefix of its own; the installed files are compared with the zip's."""

    @classmethod
    def setUpClass(cls):
        cls.name, cls.version = package.package_name(*tree_texts())
        cls.packages = package_names(cls.name)
        with zipfile.ZipFile(os.path.join(ARGS.package, cls.packages["zip"])) as archive:
            cls.zipped = {name: archive.read(name) for name in archive.namelist()}

    def product_code(self, arch):
        table = subprocess.run(["msiinfo", "export", os.path.join(ARGS.package,
                                                                  self.packages[arch]),
                                "Property"], capture_output=True, text=True, check=True).stdout
        return re.search(r"^ProductCode\t(\{[0-9A-F-]{36}\})$", table, re.M).group(1)

    def msiexec(self, prefix, action, arch):
        package_path = harness.to_windows_path(os.path.join(ARGS.package, self.packages[arch]))
        return prefix.run("msiexec", action, package_path, "/qn").returncode

    def test_each_installs_runs_its_saver_and_uninstalls_cleanly(self):
        cases = [
            # (MSI, prefix, its driver, the zip's folder of its programs)
            ("x64", "win64", ARGS.driver, "Cindrel/64-bit"),
            ("x86", "win32", ARGS.driver32, "Cindrel/32-bit"),
        ]
        for arch, prefix_arch, driver, folder in cases:
            with self.subTest(installer=arch), Prefix(f"{arch}-{prefix_arch}", prefix_arch) as prefix:
                self.assertEqual(self.msiexec(prefix, "/i", arch), 0, "msiexec /i")

                installed = {
                    ("Program Files", "Cindrel", "Cindrel.exe"): f"{folder}/Cindrel.exe",
                    ("Program Files", "Cindrel", "CindrelMT.exe"): f"{folder}/CindrelMT.exe",
                    ("Program Files", "Cindrel", "README.txt"): "Cindrel/README.txt",
                    ("Program Files", "Cindrel", "LICENSE.txt"): "Cindrel/LICENSE.txt",
                    ("windows", "system32", "Cindrel.scr"): f"{folder}/Cindrel.scr",
                }
                for parts, entry in installed.items():
                    with open(prefix.drive_c(*parts), "rb") as f:
                        self.assertEqual(f.read(), self.zipped[entry], os.path.join(*parts))
                # Wine puts a per-machine package's shortcuts in the user's
                # Start menu; Windows puts them in the one of all users.
                menus = [path for path in prefix.cindrel_paths()
                         if "Start Menu" in path and path.endswith(".lnk")]
                self.assertEqual(sorted(os.path.basename(path) for path in menus),
                                 ["Cindrel.lnk", "CindrelMT.lnk"])
                self.assertEqual(len({os.path.dirname(path) for path in menus}), 1)
                self.assertTrue(os.path.dirname(menus[0]).endswith(
                    os.path.join("Start Menu", "Programs", "Cindrel")), menus[0])

                entry = prefix.reg_query(UNINSTALL_KEY + "\\" + self.product_code(arch))
                self.assertIsNotNone(entry, "no uninstall entry")
                expected_name = "Cindrel" if self.name == self.version else "Cindrel (development build)"
                self.assertEqual((entry.get("DisplayName"), entry.get("DisplayVersion"),
                                  entry.get("Publisher")),
                                 (expected_name, self.version, "The Cindrel authors"))

                # The installed saver, started as Windows starts it.
                saver = "C:\\windows\\system32\\Cindrel.scr"
                run = harness.Driver(ARGS.wine, driver, prefix.drive_c("windows", "system32",
                                                                       "Cindrel.scr"))
                try:
                    run.cmd(f"spawn {saver} /s")
                    run.cmd(f"find {SAVER_CLASS}")
                    harness.poll(lambda: run.cmd("foreground"),
                                 lambda f: f.startswith(SAVER_CLASS),
                                 "the saver is the foreground window")
                    run.cmd("key a")
                    self.assertEqual(run.cmd("wait 30000", timeout=120), "0")
                finally:
                    run.shutdown()

                # Settings the saver keeps, which uninstalling must leave.
                self.assertEqual(prefix.run("reg", "add", SETTINGS_KEY, "/v", "FrameRate",
                                            "/t", "REG_DWORD", "/d", "1", "/f").returncode, 0)
                self.assertEqual(self.msiexec(prefix, "/x", arch), 0, "msiexec /x")
                self.assertEqual(prefix.cindrel_paths(), [])
                self.assertIsNone(prefix.reg_query(UNINSTALL_KEY + "\\" + self.product_code(arch)))
                self.assertEqual(prefix.reg_query(SETTINGS_KEY).get("FrameRate"), "0x1")

    def test_the_x86_one_refuses_64_bit_windows_and_leaves_nothing(self):
        with Prefix("x86-win64", "win64") as prefix:
            self.assertEqual(self.msiexec(prefix, "/i", "x86"), INSTALL_FAILURE)
            self.assertEqual(prefix.cindrel_paths(), [])
            self.assertIsNone(prefix.reg_query(UNINSTALL_KEY + "\\" + self.product_code("x86")))


def cmake_text(version):
    return f"cmake_minimum_required(VERSION 3.20)\nproject(Cindrel VERSION {version} LANGUAGES C CXX)\n"


class Names(unittest.TestCase):
    """What CMakeLists.txt and CHANGELOG.md name the packages."""

    def test_a_development_build_never_carries_a_released_name(self):
        released = "# Changelog\n\n## 1.0.0 — 2026-12-21\n\n- first\n"
        unreleased = "# Changelog\n\n## Unreleased\n\n- more\n\n" + released[13:]
        cases = [
            # (what, CMake version, changelog, name and MSI version, or None for a refusal)
            ("the release", "1.0.0", released, ("1.0.0", "1.0.0")),
            ("work after it", "1.0.0", unreleased, ("1.1.0-dev", "1.1.0")),
            ("work after a later release", "1.9.3",
             "## Unreleased\n\n## 1.9.3 — 2027-05-01\n\n## 1.0.0 — 2026-12-21\n",
             ("1.10.0-dev", "1.10.0")),
            ("the version set, the section not dated", "1.1.0", unreleased, None),
            ("a section dated, the version not set", "1.0.0",
             "## 1.1.0 — 2027-01-10\n\n" + released[13:], None),
            ("nothing released yet", "0.1.0", "## Unreleased\n\n- a start\n", None),
            ("a top section of neither kind", "1.0.0", "## Soon\n\n" + released[13:], None),
        ]
        for what, version, changelog, expected in cases:
            with self.subTest(what):
                if expected is None:
                    with self.assertRaises(SystemExit):
                        package.package_name(cmake_text(version), changelog)
                else:
                    self.assertEqual(package.package_name(cmake_text(version), changelog),
                                     expected)

    def test_this_tree_packages_under_its_name(self):
        # Named from firerender's version, which comes from CMakeLists.txt.
        version = project_version()
        _, changelog = tree_texts()
        top = re.search(r"^## (.*)$", changelog, re.M).group(1)
        if top == "Unreleased":
            major, minor, _ = version.split(".")
            name = f"{major}.{int(minor) + 1}.0-dev"
        else:
            self.assertEqual(top.split(" — ")[0], version)
            name = version
        for package_file in package_names(name).values():
            self.assertTrue(os.path.exists(os.path.join(ARGS.package, package_file)),
                            package_file)


class Dates(unittest.TestCase):
    """The time the packages carry, from the environment and the tree."""

    def test_source_date_epoch_then_the_commit_then_a_fixed_day(self):
        commit = 1800000000  # the scratch repository's commit, 2027-01-15
        with tempfile.TemporaryDirectory() as d:
            checkout = os.path.join(d, "checkout")
            inside = os.path.join(checkout, "sub")
            plain = os.path.join(d, "plain")
            for folder in (inside, plain):
                os.makedirs(folder)
            git = {**os.environ, "GIT_AUTHOR_DATE": f"@{commit - 5000} +0100",
                   "GIT_COMMITTER_DATE": f"@{commit} +0100", "GIT_AUTHOR_NAME": "t",
                   "GIT_AUTHOR_EMAIL": "t@example.org", "GIT_COMMITTER_NAME": "t",
                   "GIT_COMMITTER_EMAIL": "t@example.org"}
            for command in (["init", "-q"], ["commit", "-q", "--allow-empty", "-m", "x"]):
                subprocess.run(["git", "-C", checkout, *command], env=git, check=True)
            cases = [
                ("a git checkout", checkout, {}, commit),
                ("SOURCE_DATE_EPOCH over the commit", checkout,
                 {"SOURCE_DATE_EPOCH": "1700000000"}, 1700000000),
                ("SOURCE_DATE_EPOCH outside a checkout", plain, {"SOURCE_DATE_EPOCH": "0"}, 0),
                ("no checkout", plain, {}, package.FIXED_TIME),
                ("a folder inside another checkout", inside, {}, package.FIXED_TIME),
            ]
            for what, tree, environ, expected in cases:
                with self.subTest(what):
                    self.assertEqual(package.package_time(tree, environ), expected)
            with self.assertRaises(SystemExit):
                package.package_time(plain, {"SOURCE_DATE_EPOCH": "yesterday"})
        self.assertEqual(time.gmtime(package.FIXED_TIME)[:6], (2026, 12, 25, 0, 0, 0))


class Reproducible(unittest.TestCase):
    """This tree's commit checked out at another path (deeper and longer),
    its tracked files copied over it, and packaged there from nothing: the
    packages are the same bytes. The copy has the tracked files as they are
    in this tree, edits too, so that an uncommitted change does not look
    like a difference."""

    def test_a_second_tree_at_another_path_packages_the_same_bytes(self):
        with tempfile.TemporaryDirectory(prefix="cindrel-second-") as d:
            other = os.path.join(d, "a", "tree", "somewhere", "else")
            # A checkout of the same commit, whose time the packages carry.
            head = subprocess.run(["git", "-C", TREE, "rev-parse", "HEAD"], capture_output=True,
                                  text=True, check=True).stdout.strip()
            subprocess.run(["git", "clone", "-q", "--shared", "--no-checkout", TREE, other],
                           check=True)
            subprocess.run(["git", "-C", other, "checkout", "-q", "--detach", head], check=True)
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
    parser.add_argument("--driver32", required=True,
                        help="the 32-bit build's e2e_driver.exe, for the 32-bit prefix")
    ARGS, rest = parser.parse_known_args()
    ARGS.package = os.path.abspath(ARGS.package)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
