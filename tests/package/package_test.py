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

Both MSIs' tables, read with msitools, follow Windows Installer's rules,
which Wine does not enforce: the saver (the one file with a version block)
carries the version and languages that windres reads from it and no hash
row; every long name has a valid short name; the Start-menu entries are a
component of their own with an HKCU key path; Apps & features gets the
programs' icon, a help link and the install location; a 1.0.0 copy in the
Windows folder goes on install; the x86 MSI refuses 64-bit Windows. The
product and package codes are new for the changes that must renew them.

The installers in two Wine prefixes made for the test, which the cases
share: the x64 MSI in a 64-bit prefix and the x86 MSI in a 32-bit one
install silently with exit code 0 over an older saver put into the
system folder by hand and a 1.0.0 copy in the Windows folder; the
programs and texts are where they belong with the bytes of the zip's,
the old copy gone, the Start-menu entries and the uninstall entry with
its icon, help link and location are there, and the installed screen
saver runs full screen from the system folder and ends on a key with 0;
uninstalling leaves no file, shortcut or entry behind, and the user's
settings where they were. The x86 MSI in the 64-bit prefix refuses to
install and leaves nothing. A lower version packed from the zip's files,
then this one, leaves one entry with this one's files; the lower one is
then refused and changes nothing; this version packed after a change to
the .wxs installs over it; uninstalling it leaves nothing. The packages
carry the time of the commit, and a development build's name; packaging
refuses a dated version whose shipped files changed since the commit that
dated it, and SHIPPED holds all that every shipped build read. Every
program, block, installer and package says the tree's one version.

usage: package_test.py PACKAGE_DIR --driver E2E_DRIVER.EXE --driver32 E2E_DRIVER.EXE
                       --firerender FIRERENDER [--wine RUNNER]

PACKAGE_DIR is build/package of this tree, made by scripts/package.
FIRERENDER (the native build's) tells the project's version. The driver
and WINEPREFIX must be 64-bit, so that they run both kinds of program;
the second driver is the 32-bit build's, for the 32-bit prefix. DISPLAY
must be set (run under xvfb-run).
"""
import contextlib
import hashlib
import os
import re
import shlex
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
TREE = os.path.dirname(os.path.dirname(HERE))

sys.path.insert(0, os.path.join(TREE, "scripts"))
import package  # noqa: E402
import package_deb  # noqa: E402
import version as version_rule  # noqa: E402

ARGS = None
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


def said_version(program):
    """What a command-line program's --version says its version is."""
    result = subprocess.run([program, "--version"], capture_output=True, text=True,
                            check=True, timeout=60, env={**os.environ, "DISPLAY": ""})
    name = os.path.basename(program)
    return re.fullmatch(rf"{re.escape(name)} (\S+)\n", result.stdout).group(1)


def project_version():
    return said_version(ARGS.firerender)


def tree_texts():
    with open(os.path.join(TREE, "CMakeLists.txt"), encoding="utf-8") as cmake, \
            open(os.path.join(TREE, "CHANGELOG.md"), encoding="utf-8") as changelog:
        return cmake.read(), changelog.read()


DEB_ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def package_names(name):
    """{kind: file name} of the release's packages, each Debian package's
    kind being its binary package's name, in the order of SHA256SUMS."""
    with open(os.path.join(TREE, "debian", "control"), encoding="utf-8") as f:
        control = f.read()
    debs = package_deb.deb_names(name, control, DEB_ARCH)
    return {"zip": f"Cindrel-{name}-windows.zip", "x64": f"Cindrel-{name}-x64.msi",
            "x86": f"Cindrel-{name}-x86.msi", "web": f"Cindrel-{name}-web.html",
            "lively": f"Cindrel-{name}-lively.zip",
            "wallpaper-engine": f"Cindrel-{name}-wallpaper-engine.zip",
            **{deb.split("_")[0]: deb for deb in debs},
            "term-tarball": f"cindrel-term-{name}-linux-x86_64.tar.gz"}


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
                      "certutil -hashfile 64-bit\\Cindrel.exe SHA256",
                      *(f'"{name}"' for name in SHORTCUTS),
                      "choose Cindrel again in the\r\nScreen Saver settings"):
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
                    ["sh", os.path.join(TREE, "tests", "support", "check_pe.sh"), "--objdump",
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

    def test_the_wallpaper_apps_zips_hold_the_page_and_carry_the_commits_time(self):
        # What each format says of them is checked by the page's suite.
        when = commit_time()
        with open(os.path.join(ARGS.package, self.packages["web"]), "rb") as f:
            page = f.read()
        for app, files in [("lively", ["LivelyInfo.json", "LivelyProperties.json", "index.html"]),
                           ("wallpaper-engine", ["project.json", "index.html"])]:
            with self.subTest(app=app), \
                    zipfile.ZipFile(os.path.join(ARGS.package, self.packages[app])) as archive:
                self.assertEqual(archive.namelist(), files)
                self.assertEqual(archive.read("index.html"), page)
                self.assertEqual({info.date_time for info in archive.infolist()},
                                 {time.gmtime(when - when % 2)[:6]})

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
PRODUCTS_KEY = r"HKLM\Software\Classes\Installer\Products"
SETTINGS_KEY = r"HKCU\Software\Cindrel\Screen Saver"
SAVER_CLASS = "WindowsScreenSaverClass"
# msiexec's ERROR_INSTALL_FAILURE (1603), as a Unix exit code keeps it.
INSTALL_FAILURE = 1603 % 256

# Each installer: the zip's folder of its programs and their processor.
INSTALLER_FOLDERS = {"x64": ("Cindrel/64-bit", "x86_64"), "x86": ("Cindrel/32-bit", "i686")}
# The Start-menu entries, each with the program it starts.
SHORTCUTS = {"Cindrel (keeps burning under menus)": "CindrelMT.exe",
             "Cindrel (one thread)": "Cindrel.exe"}


def msi_table(path, table):
    """[{column: text}] of one table of an MSI, read with msiinfo, which
    writes a table's streams (the Icon table's) into a folder where it runs."""
    with tempfile.TemporaryDirectory() as d:
        lines = subprocess.run(["msiinfo", "export", os.path.abspath(path), table], cwd=d,
                               capture_output=True, text=True, check=True).stdout.splitlines()
    return [dict(zip(lines[0].split("\t"), line.split("\t"))) for line in lines[3:]]


def msi_property(path, name):
    return {row["Property"]: row["Value"] for row in msi_table(path, "Property")}.get(name)


def windres_version(path, arch):
    """(file version "a.b.c.d", [languages]) of a PE file's version block
    as binutils' windres decompiles it, or None without one (a text too)."""
    with open(path, "rb") as f:
        if f.read(2) != b"MZ":
            return None
    rc = subprocess.run([f"{arch}-w64-mingw32-windres", "-J", "coff", "-O", "rc", "-i", path],
                        capture_output=True, text=True, check=True).stdout
    version = re.search(r"^\s*FILEVERSION (\d+), (\d+), (\d+), (\d+)$", rc, re.M)
    if version is None:
        return None
    translation = re.search(r'VALUE "Translation", (.*)$', rc, re.M).group(1)
    words = [int(word, 0) for word in translation.split(",")]
    return ".".join(version.groups()), words[0::2]


def valid_short(name):
    """An 8.3 name: no space, at most one dot, 1-8 and 0-3 characters."""
    return re.fullmatch(r"[^ .\\/:*?\"<>|+,;=\[\]]{1,8}(\.[^ .\\/:*?\"<>|+,;=\[\]]{1,3})?",
                        name) is not None


def zip_files(zipped, arch):
    """{installed name: bytes} of what an installer holds, from the zip."""
    folder, _ = INSTALLER_FOLDERS[arch]
    files = {name: zipped[f"{folder}/{name}"] for name in ("Cindrel.exe", "CindrelMT.exe",
                                                           "Cindrel.scr")}
    files.update({name: zipped[f"Cindrel/{name}"] for name in ("README.txt", "LICENSE.txt")})
    return files


class MsiTables(unittest.TestCase):
    """Both MSIs' tables read with msitools, against Windows Installer's
    rules, which Wine's msiexec does not check."""

    @classmethod
    def setUpClass(cls):
        name, _ = package.package_name(*tree_texts())
        cls.paths = {arch: os.path.join(ARGS.package, file)
                     for arch, file in package_names(name).items() if file.endswith(".msi")}

    def test_each_versioned_file_carries_its_version_and_no_hash(self):
        for arch, path in self.paths.items():
            hashed = {row["File_"] for row in msi_table(path, "MsiFileHash")}
            with tempfile.TemporaryDirectory() as d:
                subprocess.run(["msiextract", "-C", d, path], check=True, capture_output=True)
                extracted = {name: os.path.join(folder, name)
                             for folder, _, names in os.walk(d) for name in names}
                rows = msi_table(path, "File")
                self.assertEqual(sorted(row["FileName"].split("|")[-1] for row in rows),
                                 sorted(extracted))
                versioned = []
                for row in rows:
                    long = row["FileName"].split("|")[-1]
                    with self.subTest(installer=arch, file=long):
                        found = windres_version(extracted[long], INSTALLER_FOLDERS[arch][1])
                        if found is None:
                            self.assertEqual((row["Version"], row["Language"]), ("", ""))
                        else:
                            versioned.append(long)
                            self.assertEqual((row["Version"], row["Language"]),
                                             (found[0], ",".join(map(str, found[1]))))
                            self.assertNotIn(row["File"], hashed)
                # The saver is the one program with a version block.
                self.assertEqual(versioned, ["Cindrel.scr"])

    def test_every_long_name_has_a_valid_short_name(self):
        for arch, path in self.paths.items():
            components = {row["Component"]: row["Directory_"]
                          for row in msi_table(path, "Component")}
            # (what, folder, name) of every name of the Filename type.
            names = [("file", components[row["Component_"]], row["FileName"])
                     for row in msi_table(path, "File")]
            names += [("shortcut", row["Directory_"], row["Name"])
                      for row in msi_table(path, "Shortcut")]
            names += [("folder", row["Directory_Parent"], row["DefaultDir"])
                      for row in msi_table(path, "Directory")
                      if row["Directory_Parent"] and row["DefaultDir"] != "."]
            shorts = {}
            for what, folder, name in names:
                with self.subTest(installer=arch, name=name):
                    short, _, long = name.rpartition("|")
                    short = short or long
                    self.assertTrue(valid_short(short), f"{what} {name!r}: no valid short name")
                    if short != long:
                        self.assertFalse(valid_short(long), f"{name!r}: a short name it needs not")
                    self.assertNotIn((folder, short.upper()), shorts, "a short name twice")
                    shorts[(folder, short.upper())] = name

    def test_the_shortcuts_and_their_folder_are_a_component_with_an_hkcu_key_path(self):
        for arch, path in self.paths.items():
            with self.subTest(installer=arch):
                components = {row["Component"]: row for row in msi_table(path, "Component")}
                registry = {row["Registry"]: row for row in msi_table(path, "Registry")}
                files = msi_table(path, "File")
                shortcuts = msi_table(path, "Shortcut")
                self.assertEqual({row["Name"].split("|")[-1]: row["Target"] for row in shortcuts},
                                 {name: f"[INSTALLDIR]{program}"
                                  for name, program in SHORTCUTS.items()})
                for component in {row["Component_"] for row in shortcuts}:
                    row = components[component]
                    # msidbComponentAttributesRegistryKeyPath, a value of
                    # this component under HKCU (root 1).
                    self.assertTrue(int(row["Attributes"]) & 4, component)
                    key = registry[row["KeyPath"]]
                    self.assertEqual((key["Root"], key["Component_"]), ("1", component))
                    self.assertEqual([file["File"] for file in files
                                      if file["Component_"] == component], [])
                    removed = [entry for entry in msi_table(path, "RemoveFile")
                               if entry["Component_"] == component]
                    self.assertEqual([(entry["DirProperty"], entry["FileName"])
                                      for entry in removed], [(row["Directory_"], "")])
                # Every component with a file as key path holds files only.
                for name, row in components.items():
                    if not int(row["Attributes"]) & 4:
                        self.assertIn(row["KeyPath"], {file["File"] for file in files
                                                       if file["Component_"] == name})

    def test_apps_and_features_get_the_icon_help_and_install_location(self):
        with open(os.path.join(TREE, package.ICON), "rb") as f:
            icon = f.read()
        for arch, path in self.paths.items():
            with self.subTest(installer=arch):
                name = msi_property(path, "ARPPRODUCTICON")
                self.assertIn(name, [row["Name"] for row in msi_table(path, "Icon")])
                extracted = subprocess.run(["msiinfo", "extract", path, f"Icon.{name}"],
                                           capture_output=True, check=True).stdout
                self.assertEqual(extracted, icon)
                self.assertRegex(msi_property(path, "ARPHELPLINK") or "", r"^https://example\.org/")
                # Set to the resolved folder after CostFinalize, before
                # RegisterProduct writes it into the uninstall entry.
                sets = [row for row in msi_table(path, "CustomAction")
                        if row["Source"] == "ARPINSTALLLOCATION"]
                self.assertEqual([(row["Type"], row["Target"]) for row in sets],
                                 [("51", "[INSTALLDIR]")])
                sequence = {row["Action"]: int(row["Sequence"])
                            for row in msi_table(path, "InstallExecuteSequence")}
                self.assertLess(sequence["CostFinalize"], sequence[sets[0]["Action"]])
                self.assertLess(sequence[sets[0]["Action"]], sequence["RegisterProduct"])

    def test_an_old_copy_in_the_windows_folder_goes_on_install(self):
        for arch, path in self.paths.items():
            with self.subTest(installer=arch):
                removed = [(row["DirProperty"], row["FileName"], row["InstallMode"])
                           for row in msi_table(path, "RemoveFile") if row["FileName"]]
                # msidbRemoveFileInstallModeOnInstall
                self.assertEqual(removed, [("WindowsFolder", "Cindrel.scr", "1")])

    def test_the_launch_conditions(self):
        newer = "Installed OR NOT NEWERFOUND"
        expected = {"x64": [newer], "x86": [newer, "Installed OR NOT VersionNT64"]}
        for arch, path in self.paths.items():
            with self.subTest(installer=arch):
                self.assertEqual(sorted(row["Condition"]
                                        for row in msi_table(path, "LaunchCondition")),
                                 sorted(expected[arch]))


class Codes(unittest.TestCase):
    """The codes of an MSI: the upgrade code and the component codes fixed,
    the product code new for any change to what goes into the MSI, the
    package code new for that and for another time."""

    def test_which_change_gives_which_new_code(self):
        base = [("file Cindrel.exe", b"program"), ("wxs", b"<Wix/>"),
                ("defines", b"Label=1.2.0-dev\0"), ("tools", b"wixl 0.101\n")]

        def changed(name, data):
            return [(key, data if key == name else value) for key, value in base]

        cases = [
            # (what, arch, inputs, time, product code new, package code new)
            ("nothing", "x64", base, 1000, False, False),
            ("a file", "x64", changed("file Cindrel.exe", b"program!"), 1000, True, True),
            ("a file added", "x64", base + [("file new.txt", b"")], 1000, True, True),
            ("the name", "x64", changed("defines", b"Label=1.2.0\0"), 1000, True, True),
            ("the .wxs", "x64", changed("wxs", b"<Wix />"), 1000, True, True),
            ("another wixl", "x64", changed("tools", b"wixl 0.102\n"), 1000, True, True),
            ("the time", "x64", base, 1002, False, True),
            ("the processor", "x86", base, 1000, True, True),
        ]
        product, package_code = package.msi_codes("x64", base, 1000)
        for what, arch, inputs, seconds, new_product, new_package in cases:
            with self.subTest(what):
                codes = package.msi_codes(arch, inputs, seconds)
                self.assertRegex(codes[0], r"^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$")
                self.assertEqual((codes[0] != product, codes[1] != package_code),
                                 (new_product, new_package))


class Variants:
    """MSIs packed beside the release's from the zip's files, cheaply
    (wixl and msibuild, no build): the current one again, one of a lower
    version and one of the current version after a change to the .wxs."""

    def __init__(self, folder, zipped, name, version, seconds):
        self.folder = folder
        self.zipped = zipped
        self.name, self.version, self.seconds = name, version, seconds
        with open(os.path.join(TREE, "scripts", "Cindrel.wxs"), encoding="utf-8") as f:
            wxs = f.read()
        self.changed_wxs = os.path.join(folder, "changed.wxs")
        with open(self.changed_wxs, "w", encoding="utf-8") as f:
            f.write(wxs.replace('Comments="A fire effect', 'Comments="The fire effect'))

    def build(self, arch, kind):
        """The path of the MSI of that kind ("current", "lower", "wxs")."""
        path = os.path.join(self.folder, f"{kind}-{arch}.msi")
        if not os.path.exists(path):
            installer = next(i for i in package.INSTALLERS if i["arch"] == arch)
            major, minor, _ = (int(part) for part in self.version.split("."))
            lower = f"{major}.{minor - 1}.0" if minor else f"{major - 1}.0.0"
            name, version = (lower, lower) if kind == "lower" else (self.name, self.version)
            package.write_msi(path, installer, name, version, zip_files(self.zipped, arch),
                              self.seconds, package_names(name)["x64"],
                              stage=os.path.join(self.folder, f"stage-{kind}-{arch}"),
                              wxs=self.changed_wxs if kind == "wxs" else package.WXS)
        return path


class Prefix:
    """A fresh Wine prefix under build/, which several cases share: the
    environment of everything started in it (WINEPREFIX set, Wine's menu
    builder off, so that installing changes nothing of this machine's own
    desktop menus)."""

    def __init__(self, arch):
        self.path = os.path.join(TREE, "build", "package-test", arch)
        self.arch = arch
        self.env = {**os.environ, "WINEPREFIX": self.path, "WINEARCH": arch,
                    "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}

    def start(self):
        """Starts making the prefix; finish() waits for it."""
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        self.making = subprocess.Popen(
            ["sh", os.path.join(TREE, "cmake", "wine-prefix"), self.path, self.arch],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def finish(self):
        if self.making.wait(timeout=900) != 0:
            raise RuntimeError(f"wine-prefix failed for {self.path}")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=120)

    @contextlib.contextmanager
    def current(self):
        """The harness finds the prefix's processes from the environment."""
        saved = os.environ.copy()
        os.environ.update(self.env)
        try:
            yield self
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def run(self, *command, timeout=600):
        return subprocess.run([ARGS.wine, *command], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def msiexec(self, action, path):
        return self.run("msiexec", action, harness.to_windows_path(path), "/qn").returncode

    def reg_query(self, key, recursive=False):
        """{value name: data} of a key in the prefix's own view (64-bit in a
        64-bit prefix), with its subkeys' values too if recursive, or None
        where there is no such key."""
        view = ["/reg:64"] if self.arch == "win64" else []
        result = self.run("reg", "query", key, *(["/s"] if recursive else []), *view,
                          timeout=120)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.replace("\r", "").splitlines():
            found = re.fullmatch(r"    (.*?)    (REG_\w+)    ?(.*)", line)
            if found:
                values[found.group(1)] = found.group(3)
        return values

    def uninstall_entries(self):
        """The product codes of the Cindrel entries in Apps & features."""
        result = self.run("reg", "query", UNINSTALL_KEY, "/s",
                          *(["/reg:64"] if self.arch == "win64" else []), timeout=120)
        codes, key = [], None
        for line in result.stdout.replace("\r", "").splitlines():
            if line.startswith("HKEY_"):
                key = re.search(r"\\(\{[0-9A-F-]{36}\})$", line)
            elif key and re.fullmatch(r"    Publisher    REG_SZ    The Cindrel authors", line):
                codes.append(key.group(1))
        return sorted(codes)

    def cindrel_paths(self):
        """Every file or folder of the prefix's drive C: with Cindrel in its name."""
        return sorted(os.path.relpath(os.path.join(folder, name), self.drive_c())
                      for folder, folders, files in os.walk(self.drive_c())
                      for name in folders + files if "cindrel" in name.lower())


class Installers(unittest.TestCase):
    """The MSIs installed, upgraded and removed by Wine's msiexec, silently,
    in two prefixes that the cases share (a 64-bit one and a 32-bit one);
    each case leaves its prefix as it found it. The installed files are
    compared with the zip's."""

    @classmethod
    def setUpClass(cls):
        cls.name, cls.version = package.package_name(*tree_texts())
        cls.packages = package_names(cls.name)
        with zipfile.ZipFile(os.path.join(ARGS.package, cls.packages["zip"])) as archive:
            cls.zipped = {name: archive.read(name) for name in archive.namelist()}
        cls.prefixes = {arch: Prefix(arch) for arch in ("win64", "win32")}
        for prefix in cls.prefixes.values():
            prefix.start()
        for prefix in cls.prefixes.values():
            prefix.finish()
        # wixl takes the files' paths relative to where it runs, the tree.
        scratch = os.path.join("build", "package-test", "variants")
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        cls.variants = Variants(scratch, cls.zipped, cls.name, cls.version, commit_time())

    @classmethod
    def tearDownClass(cls):
        for prefix in cls.prefixes.values():
            prefix.close()

    def path(self, arch):
        return os.path.join(ARGS.package, self.packages[arch])

    def installed(self, prefix, arch):
        """{path under drive C: of each installed file: its bytes in the zip}."""
        folder, _ = INSTALLER_FOLDERS[arch]
        return {("Program Files", "Cindrel", "Cindrel.exe"): self.zipped[f"{folder}/Cindrel.exe"],
                ("Program Files", "Cindrel", "CindrelMT.exe"):
                    self.zipped[f"{folder}/CindrelMT.exe"],
                ("Program Files", "Cindrel", "README.txt"): self.zipped["Cindrel/README.txt"],
                ("Program Files", "Cindrel", "LICENSE.txt"): self.zipped["Cindrel/LICENSE.txt"],
                ("windows", "system32", "Cindrel.scr"): self.zipped[f"{folder}/Cindrel.scr"]}

    def assert_installed(self, prefix, arch, product_code):
        for parts, data in self.installed(prefix, arch).items():
            with open(prefix.drive_c(*parts), "rb") as f:
                self.assertEqual(f.read(), data, os.path.join(*parts))
        self.assertEqual(prefix.uninstall_entries(), [product_code])

    def assert_clean(self, prefix):
        self.assertEqual(prefix.cindrel_paths(), [])
        self.assertEqual(prefix.uninstall_entries(), [])
        self.assertIsNone(prefix.reg_query(r"HKCU\Software\Cindrel\Installer"))

    def uninstall_at_the_end(self, prefix, path):
        self.addCleanup(prefix.msiexec, "/x", path)

    def test_each_installs_runs_its_saver_and_uninstalls_cleanly(self):
        cases = [
            # (MSI, prefix, its driver)
            ("x64", "win64", ARGS.driver),
            ("x86", "win32", ARGS.driver32),
        ]
        for arch, prefix_arch, driver in cases:
            prefix = self.prefixes[prefix_arch]
            with self.subTest(installer=arch), prefix.current():
                self.assert_clean(prefix)
                saver = self.zipped[f"{INSTALLER_FOLDERS[arch][0]}/Cindrel.scr"]
                # A copy where 1.0.0's text put it, and an older one put
                # into the system folder by hand, whose version block
                # says 1.0.0.0: the installer's newer file replaces it.
                older = bytearray(saver)
                fixed = older.index(struct.pack("<I", 0xFEEF04BD))
                struct.pack_into("<II", older, fixed + 8, 0x00010000, 0)
                for folder in (("windows",), ("windows", "system32")):
                    with open(prefix.drive_c(*folder, "Cindrel.scr"), "wb") as f:
                        f.write(older)
                self.uninstall_at_the_end(prefix, self.path(arch))
                self.assertEqual(prefix.msiexec("/i", self.path(arch)), 0, "msiexec /i")

                code = msi_property(self.path(arch), "ProductCode")
                self.assert_installed(prefix, arch, code)
                self.assertFalse(os.path.exists(prefix.drive_c("windows", "Cindrel.scr")))
                # Wine puts a per-machine package's shortcuts in the user's
                # Start menu; Windows puts them in the one of all users.
                menus = [path for path in prefix.cindrel_paths()
                         if "Start Menu" in path and path.endswith(".lnk")]
                self.assertEqual(sorted(os.path.basename(path) for path in menus),
                                 sorted(f"{name}.lnk" for name in SHORTCUTS))
                self.assertEqual(len({os.path.dirname(path) for path in menus}), 1)
                self.assertTrue(os.path.dirname(menus[0]).endswith(
                    os.path.join("Start Menu", "Programs", "Cindrel")), menus[0])

                entry = prefix.reg_query(UNINSTALL_KEY + "\\" + code)
                expected_name = "Cindrel" if self.name == self.version else "Cindrel (development build)"
                self.assertEqual({key: entry.get(key) for key in (
                    "DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "HelpLink",
                    "URLInfoAbout")},
                    {"DisplayName": expected_name, "DisplayVersion": self.version,
                     "Publisher": "The Cindrel authors",
                     "InstallLocation": "C:\\Program Files\\Cindrel\\",
                     "HelpLink": msi_property(self.path(arch), "ARPHELPLINK"),
                     "URLInfoAbout": msi_property(self.path(arch), "ARPURLINFOABOUT")})
                # The icon Apps & features shows, kept by Windows Installer.
                icons = [value for name, value in prefix.reg_query(PRODUCTS_KEY, True).items()
                         if name == "ProductIcon"]
                self.assertEqual(len(icons), 1, icons)
                with open(prefix.drive_c(*icons[0][3:].split("\\")), "rb") as f, \
                        open(os.path.join(TREE, package.ICON), "rb") as source:
                    self.assertEqual(f.read(), source.read())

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
                self.assertEqual(prefix.msiexec("/x", self.path(arch)), 0, "msiexec /x")
                self.assert_clean(prefix)
                self.assertEqual(prefix.reg_query(SETTINGS_KEY).get("FrameRate"), "0x1")
                self.assertEqual(prefix.run("reg", "delete", r"HKCU\Software\Cindrel",
                                            "/f").returncode, 0)

    def test_the_x86_one_refuses_64_bit_windows_and_leaves_nothing(self):
        prefix = self.prefixes["win64"]
        with prefix.current():
            self.assert_clean(prefix)
            self.uninstall_at_the_end(prefix, self.path("x86"))
            self.assertEqual(prefix.msiexec("/i", self.path("x86")), INSTALL_FAILURE)
            self.assert_clean(prefix)

    def test_the_variants_hold_the_release_files_and_keep_its_fixed_codes(self):
        # The current one packed again from the zip's files is the same
        # bytes: the variants below differ from the release in what they
        # change alone.
        for arch in ("x64", "x86"):
            with self.subTest(installer=arch):
                with open(self.variants.build(arch, "current"), "rb") as again, \
                        open(self.path(arch), "rb") as release:
                    self.assertEqual(again.read(), release.read())
                components = {path: sorted((row["Component"], row["ComponentId"])
                                           for row in msi_table(path, "Component"))
                              for path in (self.path(arch), self.variants.build(arch, "lower"),
                                           self.variants.build(arch, "wxs"))}
                self.assertEqual(len({tuple(rows) for rows in components.values()}), 1)
                for path in components:
                    self.assertEqual(msi_property(path, "UpgradeCode"),
                                     msi_property(self.path(arch), "UpgradeCode"))
                codes = [msi_property(path, "ProductCode") for path in components]
                self.assertEqual(len(set(codes)), 3, codes)

    def test_upgrades_replace_downgrades_are_refused(self):
        prefix = self.prefixes["win64"]
        current = self.path("x64")
        lower, changed = self.variants.build("x64", "lower"), self.variants.build("x64", "wxs")
        code = {path: msi_property(path, "ProductCode") for path in (current, lower, changed)}
        with prefix.current():
            self.assert_clean(prefix)
            for path in (current, lower, changed):
                self.uninstall_at_the_end(prefix, path)

            with self.subTest("a lower version, then this one"):
                self.assertEqual(prefix.msiexec("/i", lower), 0)
                self.assertEqual(prefix.uninstall_entries(), [code[lower]])
                self.assertEqual(prefix.msiexec("/i", current), 0)
                self.assert_installed(prefix, "x64", code[current])

            with self.subTest("then the lower one, refused"):
                before = {path: os.path.getmtime(prefix.drive_c(path))
                          for path in prefix.cindrel_paths()}
                self.assertEqual(prefix.msiexec("/i", lower), INSTALL_FAILURE)
                self.assert_installed(prefix, "x64", code[current])
                self.assertEqual({path: os.path.getmtime(prefix.drive_c(path))
                                  for path in prefix.cindrel_paths()}, before)

            with self.subTest("then this version after a change to the .wxs"):
                # A new product code of the same version: Windows installs
                # it over the other as a major upgrade.
                self.assertEqual(prefix.msiexec("/i", changed), 0)
                self.assert_installed(prefix, "x64", code[changed])

            with self.subTest("uninstalled"):
                self.assertEqual(prefix.msiexec("/x", changed), 0)
                self.assert_clean(prefix)


def build_reads(build, targets, top):
    """The files of the tree at top that a ninja build read to make its
    targets (every target it built where targets is None), from its own
    records: the inputs of each target's edges, the headers each object was
    compiled with (ninja's deps log) and the files CMake read configuring
    it (the inputs of build.ninja's own edge), as paths from top. Files
    outside the tree (system headers, CMake's modules) and the build's own
    (generated files) are left out."""
    def ninja(*arguments):
        return subprocess.run(["ninja", "-C", build, "-t", *arguments], capture_output=True,
                              text=True, check=True).stdout

    if targets is None:
        with open(os.path.join(build, ".ninja_log"), encoding="utf-8") as f:
            targets = sorted({line.split("\t")[3] for line in f
                              if not line.startswith("#") and line.count("\t") >= 4})
    # ninja quotes a path as a shell would (the Debian build's has a ~).
    inputs = shlex.split(ninja("inputs", *targets))
    objects = [name for name in inputs + targets if name.endswith((".o", ".obj"))]
    deps = ninja("deps", *objects) if objects else ""
    names = inputs + re.findall(r"^    (\S+)$", deps, re.M) + shlex.split(ninja("inputs",
                                                                               "build.ninja"))
    top = os.path.realpath(top)
    own = os.path.realpath(build)
    read = set()
    for name in names:
        path = os.path.realpath(os.path.join(build, name))
        if path.startswith(top + os.sep) and not path.startswith(own + os.sep):
            read.add(os.path.relpath(path, top))
    return read


# What a build reads that is not in what ships: CHANGELOG.md, whose top
# section alone names the packages, and which release_state checks by it.
READ_NOT_SHIPPED = {"CHANGELOG.md"}


def unshipped(read, shipped):
    """Those of the files read that lie outside what ships."""
    return sorted(name for name in read
                  if name not in READ_NOT_SHIPPED and not package.ships(name, shipped))


class Shipped(unittest.TestCase):
    """What packaging counts as shipped (package.SHIPPED) holds every file
    of the tree that the builds read to make what ships: the programs of
    both Windows builds, the page of the web build, the Debian packages'
    programs as the native build makes them and everything the Debian
    packaging's own build made, each from its own build's records."""

    def test_every_entry_lists_something_tracked(self):
        listed = subprocess.run(["git", "-C", TREE, "ls-files"], capture_output=True, text=True,
                                check=True).stdout.splitlines()
        for entry in package.SHIPPED:
            with self.subTest(entry=entry):
                self.assertTrue(any(package.ships(name, [entry]) for name in listed),
                                "lists nothing tracked")

    def test_every_file_the_shipped_builds_read_is_listed(self):
        name, _ = package.package_name(*tree_texts())
        debian = package_deb.source_tree(name)
        builds = [(os.path.join(TREE, folder), targets, TREE)
                  for folder, targets in package.SHIPPED_BUILDS]
        builds.append((os.path.join(debian, "debian", "build"), None, debian))
        reads = {}
        for build, targets, top in builds:
            with self.subTest(build=build):
                reads[build] = build_reads(build, targets, top)
                self.assertEqual(unshipped(reads[build], package.SHIPPED), [],
                                 "read, not counted as shipped")
        # Each build's record reaches its sources, its headers and what it
        # was configured from.
        expected = {"win32": ["screensaver/saver.rc", "fire/fire.h", "cmake/mingw-w64.cmake"],
                    "win64": ["single/frame_loop.cpp", "threaded/render_thread.cpp",
                              "shell/cindrel.rc"],
                    "web": ["web/page.js", "core/fire_run.h", "scripts/version.py"],
                    "native": ["hack/hack.cpp", "term/main.cpp", "wayland/surface.cpp",
                               "picture/look.h"],
                    "term-static": ["term/main.cpp", "core/command_line.h", "CMakeLists.txt"],
                    "build": ["hack/hack.cpp", "CMakeLists.txt", "cmake/version.cmake"]}
        for build, read in reads.items():
            for source in expected[os.path.basename(build)]:
                self.assertIn(source, read, build)

    def test_a_file_left_out_is_caught(self):
        read = build_reads(os.path.join(TREE, "build", "native"), ["bin/cindrel"], TREE)
        cases = [
            # (what, entry taken out, a file then unlisted)
            ("the hack's folder", "hack", "hack/hack.cpp"),
            ("the picture library", "picture", "picture/look.h"),
            ("the CMake files", "**/CMakeLists.txt", "reference/CMakeLists.txt"),
            ("the CMake modules", "cmake/*.cmake", "cmake/version.cmake"),
            ("the version's rule", "scripts/version.py", "scripts/version.py"),
        ]
        for what, entry, source in cases:
            with self.subTest(what):
                fewer = [kept for kept in package.SHIPPED if kept != entry]
                self.assertIn(source, unshipped(read, fewer))
        self.assertEqual(unshipped(read, package.SHIPPED), [])


class ReleaseState(unittest.TestCase):
    """Whether a tree is still the release CHANGELOG.md dates, in what
    ships, from a scratch repository's history."""

    def test_a_dated_release_against_the_tree(self):
        dated = "# Changelog\n\n## 1.1.0 — 2027-01-10\n\n- more\n"
        unreleased = "# Changelog\n\n## Unreleased\n\n- next\n\n" + dated[13:]
        git = {**os.environ, "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.org",
               "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.org"}

        def run(tree, *command):
            subprocess.run(["git", "-C", tree, *command], env=git, check=True,
                           capture_output=True)

        def write(tree, name, text):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "w", encoding="utf-8") as f:
                f.write(text)

        def commit(tree, files, message="x"):
            for name, text in files.items():
                write(tree, name, text)
            run(tree, "add", "-A")
            run(tree, "commit", "-q", "-m", message)

        def head(tree):
            return subprocess.run(["git", "-C", tree, "rev-parse", "HEAD"], capture_output=True,
                                  text=True, check=True).stdout.strip()

        with tempfile.TemporaryDirectory() as d:
            trees = {}

            def tree(name):
                trees[name] = os.path.join(d, name)
                os.makedirs(trees[name])
                run(trees[name], "init", "-q")
                commit(trees[name], {"CHANGELOG.md": "# Changelog\n\n## Unreleased\n",
                                     "fire/step.cpp": "1", "docs/a.md": "1"})
                commit(trees[name], {"CHANGELOG.md": dated}, "Release 1.1.0")
                return trees[name]

            cases = []
            released = tree("released")
            cases.append(("nothing since", released, dated, ("same", head(released))))
            docs = tree("docs")
            dating = head(docs)
            commit(docs, {"docs/a.md": "2", "CHANGELOG.md": dated + "- a typo mended\n"})
            cases.append(("docs and an old section since", docs, dated + "- a typo mended\n",
                          ("same", dating)))
            later = tree("later")
            dating = head(later)
            commit(later, {"fire/step.cpp": "2"})
            cases.append(("a shipped file since", later, dated,
                          ("changed", (dating, ["fire/step.cpp"]))))
            edited = tree("edited")
            write(edited, "scripts/Cindrel.wxs", "<Wix/>")
            run(edited, "add", "scripts/Cindrel.wxs")
            cases.append(("a shipped file added, uncommitted", edited, dated,
                          ("changed", (head(edited), ["scripts/Cindrel.wxs"]))))
            cases.append(("Unreleased opened", later, unreleased, ("development", None)))
            preparing = tree("preparing")
            cases.append(("dated, not yet committed", preparing,
                          dated.replace("1.1.0 — 2027-01-10", "1.2.0 — 2027-02-01"),
                          ("same", None)))
            shallow = os.path.join(d, "shallow")
            subprocess.run(["git", "clone", "-q", "--depth", "1", "file://" + later, shallow],
                           check=True, capture_output=True)
            cases.append(("a shallow clone", shallow, dated, ("unknown", "a shallow clone")))
            plain = os.path.join(d, "plain")
            shutil.copytree(later, plain, ignore=shutil.ignore_patterns(".git"))
            cases.append(("no git checkout", plain, dated, ("unknown", "no git checkout")))
            for what, where, changelog, expected in cases:
                with self.subTest(what):
                    self.assertEqual(package.release_state(where, changelog), expected)
            with self.assertRaises(SystemExit):
                package.check_release(later, dated)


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
            ("work after it", "1.0.0", unreleased, ("1.1.0-dev", "1.0.65535")),
            ("work after a later release", "1.9.3",
             "## Unreleased\n\n## 1.9.3 — 2027-05-01\n\n## 1.0.0 — 2026-12-21\n",
             ("1.10.0-dev", "1.9.65535")),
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

    def test_windows_orders_a_development_build_between_its_releases(self):
        # Windows Installer compares a product's first three numbers and a
        # file's four: a development build above the release it follows,
        # below the one it leads to, and the least version above each.
        cases = [
            # (what, CMake version, changelog, the release it follows,
            #  the one it leads to, the least MSI version above it)
            ("work after 1.1.0", "1.1.0", "## Unreleased\n\n## 1.1.0 — 2026-12-25\n",
             "1.1.0", "1.2.0", "1.2.0"),
            ("the release 1.2.0", "1.2.0", "## 1.2.0 — 2027-02-01\n", "1.1.0", "1.3.0",
             "1.2.1"),
        ]
        numbers = lambda text: tuple(int(part) for part in text.split("."))
        for what, version, changelog, follows, leads_to, above in cases:
            with self.subTest(what):
                found = version_rule.tree_version(version, changelog)
                self.assertLess(numbers(follows), found.windows[:3])
                self.assertLess(found.windows[:3], numbers(leads_to))
                self.assertEqual(found.msi, ".".join(map(str, found.windows[:3])))
                self.assertEqual(package.upgrade_below(found.msi), above)
                self.assertEqual(found.released, "-dev" not in found.name)

    def test_this_tree_packages_under_its_name(self):
        # Named as firerender says, from the one rule.
        name = project_version()
        self.assertEqual(name, package.package_name(*tree_texts())[0])
        for package_file in package_names(name).values():
            self.assertTrue(os.path.exists(os.path.join(ARGS.package, package_file)),
                            package_file)


class OneVersion(unittest.TestCase):
    """Every program, page and package made from this tree says its one
    version: --version of every command-line program (the native build's,
    and the hack as its Debian package holds it), the version block of the
    zip's saver for both processors (its strings the name, its numbers the
    Windows ones), the MSIs' ProductVersion and the saver's File row, the
    .debs' Version and the packages' names. While CHANGELOG.md's top
    section is Unreleased, that is the development version."""

    def test_every_artefact_says_the_trees_version(self):
        cmake, changelog = tree_texts()
        found = version_rule.tree_version(package.dotted(package.project_version(cmake)),
                                          changelog)
        windows = ".".join(map(str, found.windows))
        said = {}
        native = os.path.dirname(ARGS.firerender)
        for program in ("firerender", "cindrel", "cindrel-term"):
            said[f"{program} --version"] = said_version(os.path.join(native, program))
        names = package_names(found.name)
        with tempfile.TemporaryDirectory() as d:
            for kind, deb in names.items():
                if deb.endswith(".deb"):
                    said[f"{deb}'s Version"] = subprocess.run(
                        ["dpkg-deb", "-f", os.path.join(ARGS.package, deb), "Version"],
                        capture_output=True, text=True, check=True).stdout.strip()
                    subprocess.run(["dpkg-deb", "-x", os.path.join(ARGS.package, deb), d],
                                   check=True)
            hack = os.path.join(d, "usr", "libexec", "xscreensaver", "cindrel")
            said["the .deb's cindrel --version"] = said_version(hack)
        with zipfile.ZipFile(os.path.join(ARGS.package, names["zip"])) as archive, \
                tempfile.TemporaryDirectory() as d:
            for folder, arch in INSTALLER_FOLDERS.values():
                saver = archive.extract(f"{folder}/Cindrel.scr", d)
                rc = subprocess.run([f"{arch}-w64-mingw32-windres", "-J", "coff", "-O", "rc",
                                     "-i", saver], capture_output=True, text=True,
                                    check=True).stdout
                for field in ("FILEVERSION", "PRODUCTVERSION"):
                    said[f"{folder} saver's {field}"] = ".".join(re.search(
                        rf"^\s*{field} (\d+), (\d+), (\d+), (\d+)$", rc, re.M).groups())
                for field in ("FileVersion", "ProductVersion"):
                    said[f"{folder} saver's {field} string"] = re.search(
                        rf'VALUE "{field}", "([^"]*)"', rc).group(1)
        for arch in ("x64", "x86"):
            path = os.path.join(ARGS.package, names[arch])
            said[f"{arch} MSI's ProductVersion"] = msi_property(path, "ProductVersion")
            said[f"{arch} MSI's saver row"] = next(row["Version"] for row in msi_table(path, "File")
                                                  if row["FileName"].endswith("Cindrel.scr"))

        debian = found.name.replace("-dev", "~dev")
        expected = {}
        for what in said:
            if what.endswith("Version") and ".deb" in what:
                expected[what] = debian
            elif what.endswith(("FILEVERSION", "PRODUCTVERSION", "saver row")):
                expected[what] = windows
            elif what.endswith("MSI's ProductVersion"):
                expected[what] = found.msi
            else:
                expected[what] = found.name
        self.assertEqual(said, expected)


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
    for name in ("package", "firerender", "driver", "driver32", "wine"):
        if os.path.exists(getattr(ARGS, name)):
            setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    # The packaging's paths are the tree's, as scripts/package runs it.
    os.chdir(TREE)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
