"""The release: the programs that ship, built for both processors, packed
into build/package/Cindrel-NAME-windows.zip with a text on running them,
the licence and Cindrel/SHA256SUMS for the programs (checked from the
Cindrel folder once unzipped); an installer per processor beside it,
Cindrel-NAME-x64.msi and Cindrel-NAME-x86.msi, made with wixl from
scripts/Cindrel.wxs; the web page, Cindrel-NAME-web.html (web_release.py);
a Debian package for each binary package of debian/control
(package_deb.py); and SHA256SUMS beside them for all of them (checked with
sha256sum -c SHA256SUMS where they were downloaded).

NAME is the tree's one version (version.py), which the programs built from
it say too: the version in CMakeLists.txt once CHANGELOG.md dates it, and a
development name while CHANGELOG.md's top section is Unreleased (see
package_name).

The packages' bytes follow from the sources, the commit they come from and
the tools that build and pack them: the same commit gives the same zip and
MSIs where the compiler and binutils (mingw-w64), the zlib that deflates
the zip's entries (through Python's zipfile) and msitools are the same,
whatever the machine's clock and time zone or the tree's path. The zip's
entries come in the order of the lists below, each with the same time,
attributes and compression; the programs are linked without a time stamp
or symbols (see CMakeLists.txt). What wixl cannot say is added to the
MSIs' tables with msibuild (see amendments). wixl gives every MSI a random
package code and the time it ran: both are rewritten afterwards (see
msi_summary.py).

A version that CHANGELOG.md dates is packaged only from a tree whose
shipped files (SHIPPED) are still those of the commit that dated it (see
release_state).
Another compiler, binutils, zlib or msitools may give other bytes that work
the same. Run from the top of the tree, by scripts/package.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import uuid
import zipfile

import msi_summary
import package_deb
import package_term_tarball
import version as version_rule
import web_release

# The programs that ship, each built for both processors: its CMake target
# and its file in the build's bin/ folder and in the zip.
PROGRAMS = [
    ("Cindrel", "Cindrel.exe"),
    ("CindrelMT", "CindrelMT.exe"),
    ("CindrelSaver", "Cindrel.scr"),
]

# Each build (a CMake preset) and its folder in the zip.
BUILDS = [
    ("win32", "32-bit"),
    ("win64", "64-bit"),
]

# The programs' sums in the zip, in sha256sum's format with each program's
# path from the folder that holds this file.
INNER_SUMS = "Cindrel/SHA256SUMS"

# Each installer: its processor as wixl names it, the build it takes the
# programs from, and the folders it installs into.
INSTALLERS = [
    {"arch": "x64", "preset": "win64", "win64": "yes",
     "program_files": "ProgramFiles64Folder", "system_folder": "System64Folder"},
    {"arch": "x86", "preset": "win32", "win64": "no",
     "program_files": "ProgramFilesFolder", "system_folder": "SystemFolder"},
]

# The files an installer holds besides the programs, from texts().
INSTALLED_TEXTS = ["README.txt", "LICENSE.txt"]

# The GUIDs of the installers are name-based (UUID version 5) in this
# namespace, so that they follow from what they name: a component's from
# its processor and name, and never change; the upgrade code's from the
# processor alone; the product code from everything that goes into the MSI
# but the time (see msi_codes), and the package code from that and the time.
GUID_NAMESPACE = uuid.UUID("1219e36b-5e7d-4fc6-b0ed-2ade44f302f4")

# The time of the packages when neither SOURCE_DATE_EPOCH nor a git
# checkout gives one: 2026-12-25 00:00 UTC, the day this rule was made,
# fixed so that a tree without its history still packages the same bytes.
FIXED_TIME = 1798156800

# What ships: every tracked file whose content can change the packages'
# bytes, as paths from the top of the tree (a folder stands for all it
# holds; "**/" stands for any folders). The sources, headers and resources
# every shipped program and page is built from, and the CMake files and
# scripts their builds read when configured (the test checks this list
# against what each build recorded reading: see SHIPPED_BUILDS); the
# licence, the icon, and what packs them: this script with the text of
# README.txt and the rules of the MSIs' tables, the installer's source and
# the summary stamp, the page's release and the Debian packaging. Every
# CMakeLists.txt counts, the tests' too, since the builds that ship read
# them; CHANGELOG.md counts by its top section only, which names the
# packages (see release_state). A new host is one more folder here.
SHIPPED = [
    "fire", "picture", "core", "shell", "single", "threaded", "screensaver",
    "hack", "term", "web", "tools", "wayland",
    "**/CMakeLists.txt", "CMakePresets.json", "cmake/*.cmake", "scripts/version.py",
    "LICENSE", "scripts/package", "scripts/package.py", "scripts/msi_summary.py",
    "scripts/Cindrel.wxs", "scripts/web_release.py", "debian", "scripts/package_deb.py",
    "scripts/package_term_tarball.py",
]

# The builds the packages are made from, each (its folder from the top of
# the tree, what it builds that ships), whose own records (ninja's) the
# test reads. The Debian packages' programs as the native preset builds
# them: the packaging's own build (debian/rules) is read too, all it built.
SHIPPED_BUILDS = [
    (os.path.join("build", "win32"), ["bin/Cindrel.exe", "bin/CindrelMT.exe", "bin/Cindrel.scr"]),
    (os.path.join("build", "win64"), ["bin/Cindrel.exe", "bin/CindrelMT.exe", "bin/Cindrel.scr"]),
    (os.path.join("build", "web"), ["cindrel-web.html"]),
    (os.path.join("build", "native"), ["bin/cindrel", "bin/cindrel-term", "bin/cindrel-wayland"]),
    (package_term_tarball.BUILD, ["bin/cindrel-term"]),
]


def ships(path, shipped=None):
    """Whether a path from the top of the tree is in what ships."""
    for entry in SHIPPED if shipped is None else shipped:
        if "*" in entry:
            pattern = re.escape(entry).replace(r"\*\*/", "(.*/)?").replace(r"\*", "[^/]*")
            if re.fullmatch(pattern, path):
                return True
        elif path == entry or path.startswith(entry + "/"):
            return True
    return False


# The programs' icon, which Apps & features shows beside the name, and the
# installer's source.
ICON = os.path.join("shell", "cindrel.ico")
WXS = os.path.join("scripts", "Cindrel.wxs")

# 1.0.0's README told users to copy the saver here; the Screen Saver
# settings run a saver chosen there by its path, so that copy would go on
# running after an install (see README.txt).
OLD_SAVER_FOLDER = "WindowsFolder"
SAVER = "Cindrel.scr"

README = """Cindrel {version} - a fire effect for Windows desktops
{underline}

A 200 x 100 fire, computed frame after frame as fast as the machine allows
and stretched over a resizable window. The status bar shows the frame rate;
Help > About Cindrel shows who made it.

Two programs and a screen saver, each a single file that needs nothing
beside it:

  Cindrel.exe     one thread draws the fire between window messages; the
                  fire stands still while a menu or the About box is open.
  CindrelMT.exe   a second thread keeps the fire burning while menus, the
                  About box or a window drag hold the window.
  Cindrel.scr     the fire as a screen saver, on every monitor.

Use the ones in 64-bit\\ on 64-bit Windows and those in 32-bit\\ anywhere
else; both behave the same. All of them need Windows XP or later (those
in 64-bit\\ a 64-bit Windows); the screen saver uses what newer Windows
versions add only where it finds it, so it runs wherever the programs do.
Start a program by double-clicking it, and close it as any window.

The screen saver shows at most one frame per refresh of the display. It
ends on any key or click, when the pointer moves more than four pixels
from where it was, or when you switch to another window. Its Settings
button chooses the palette, the flame height, smooth or square cells, the
speed (or as fast as possible, full screen only), which monitors show the
fire and whether the frame rate is shown; Defaults puts back today's fire.
The choices are kept under HKEY_CURRENT_USER\\Software\\Cindrel\\Screen Saver.

One window covers all the monitors and each shows its own whole fire,
those left of or above the main monitor too; where monitors show the same
part of the desktop (mirrored), each still shows its whole fire, the
smaller drawn over the larger. On a high-DPI screen (150%, say) it draws
every pixel of the screen, not an enlarged picture. It follows changes of
the display (another resolution, a monitor added, the display woken) and
stops drawing while the display is off.

Installing
----------

The installers, Cindrel-{version}-x64.msi for 64-bit Windows and
Cindrel-{version}-x86.msi for 32-bit Windows, install for every user of
the computer, so they ask for an administrator: they put the screen saver
into the Windows system folder, where the Screen Saver settings list it,
and only an administrator may write there. They put Cindrel.exe,
CindrelMT.exe and this text under Program Files\\Cindrel, with both
programs in the Start menu under Cindrel:
  "Cindrel (keeps burning under menus)" starts CindrelMT.exe,
  "Cindrel (one thread)" starts Cindrel.exe;
and show Cindrel in Apps & features (Programs and Features on older
Windows). A newer version replaces an older one. The x86 installer
refuses to install on 64-bit Windows: the 64-bit Screen Saver settings
list only 64-bit screen savers, so its saver would never show there. Use
the x64 one.

A Cindrel.scr in the Windows folder (C:\\Windows), where 1.0.0's text told
you to copy it, is removed when you install: a screen saver chosen there
is run from there, so the old copy would go on running instead of the
installed one. If it was your screen saver, choose Cindrel again in the
Screen Saver settings after installing.

Without the installer, from this zip: right-click Cindrel.scr and
choose Install. That uses the file where it lies: move or delete this
folder (or the Downloads folder it is in) and the screen saver is gone.
To keep it, copy Cindrel.scr into the Windows folder (C:\\Windows), which
needs an administrator, and choose Cindrel in the Screen Saver settings.
On 64-bit Windows use the one in 64-bit\\. The installers remove that
copy (see above).

Windows protected your PC
-------------------------

These files are not signed, so Windows may warn before running one
downloaded from the internet. In "Windows protected your PC" (SmartScreen)
choose More info, then Run anyway. To keep Windows from asking about
every file of this zip, before unzipping it right-click the zip, choose
Properties, tick Unblock (at the bottom of the General tab) and press OK.

Uninstalling
------------

Installed with an installer: uninstall Cindrel in Apps & features (or
Programs and Features). That removes every file and Start-menu entry it
installed. From this zip: delete the folder, and Cindrel.scr from
C:\\Windows if you copied it there. Either way the screen saver's settings
stay, under HKEY_CURRENT_USER\\Software\\Cindrel; to remove them too, run

  reg delete HKCU\\Software\\Cindrel /f

or delete that key in the Registry Editor (regedit).

Checking the files
------------------

To check the programs, run in this folder (the one holding this text):

  sha256sum -c SHA256SUMS

Every line should end in OK. The SHA256SUMS beside the zip checks the zip
and the installers, in the folder they were downloaded to. On Windows,
where sha256sum is not at hand, show a file's sum with

  certutil -hashfile 64-bit\\Cindrel.exe SHA256

and compare it with the line of that file in SHA256SUMS. certutil comes
with Windows; Microsoft documents it for Windows 8 and Windows Server 2012
and later, and the versions before may lack -hashfile or SHA256. PowerShell
4 and later also have  Get-FileHash 64-bit\\Cindrel.exe  for the same.

On Linux, run them with Wine:  wine 64-bit/Cindrel.exe

Cindrel is free software under the MIT License: see LICENSE.txt.
"""


def project_version(cmake_text):
    """The one version number: the CMake project's VERSION, as a tuple."""
    found = re.search(r"^project\(Cindrel\s+VERSION\s+(\d+)\.(\d+)\.(\d+)[\s)]", cmake_text, re.M)
    if found is None:
        sys.exit("package: no project(Cindrel VERSION x.y.z ...) in CMakeLists.txt")
    return tuple(int(part) for part in found.groups())


def dotted(version):
    return ".".join(str(part) for part in version)


def package_name(cmake_text, changelog_text):
    """(name, MSI ProductVersion) of the packages made from these texts,
    by the one rule the build follows too (version.py): a release's name
    and version, or a development build's name ("1.2.0-dev") and the
    numbers it carries on Windows (1.1.65535), which sort above the release
    it follows and below the one it leads to. The installers replace any
    installed version up to their own, that one included, so a later build
    replaces an earlier one of the same name, and the release every build
    before it."""
    try:
        found = version_rule.tree_version(dotted(project_version(cmake_text)), changelog_text)
    except version_rule.VersionError as error:
        sys.exit(f"package: {error}")
    return found.name, found.msi


def upgrade_below(msi_version):
    """The least MSI ProductVersion above this one: Windows Installer reads
    three numbers, the third up to 65535, and ignores a fourth."""
    major, minor, patch = (int(part) for part in msi_version.split("."))
    if patch < version_rule.DEVELOPMENT_BUILD:
        return f"{major}.{minor}.{patch + 1}"
    return f"{major}.{minor + 1}.0"


def tree_name(tree="."):
    """package_name for the tree's own CMakeLists.txt and CHANGELOG.md."""
    with open(os.path.join(tree, "CMakeLists.txt"), encoding="utf-8") as cmake, \
            open(os.path.join(tree, "CHANGELOG.md"), encoding="utf-8") as changelog:
        return package_name(cmake.read(), changelog.read())


def git(tree, *arguments):
    """git's output in tree, or None where git fails or is missing."""
    try:
        return subprocess.run(["git", "-C", tree, *arguments], capture_output=True, text=True,
                              check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None


def own_checkout(tree):
    """Whether tree is the top of a git checkout of its own."""
    top = git(tree, "rev-parse", "--show-toplevel")
    return top is not None and os.path.realpath(top.strip()) == os.path.realpath(tree)


def release_state(tree, changelog_text):
    """(verdict, detail) of whether the tree still is the release that
    CHANGELOG.md's top section dates, in what ships (SHIPPED):

    - ("development", None): the top section is Unreleased;
    - ("same", commit): nothing that ships differs from the commit that
      dated the section (None where the dating is not committed yet);
    - ("changed", (commit, files)): these files that ship differ, in the
      tree as it is (edits too), from the commit that dated the section;
    - ("unknown", why): the history cannot tell, in a tree that is no git
      checkout or a shallow clone that lacks the dating commit."""
    top = re.search(r"^## (.*?)\s*$", changelog_text, re.M)
    if top is None or top.group(1) == "Unreleased":
        return "development", None
    heading = top.group(0).strip()
    if not own_checkout(tree):
        return "unknown", "no git checkout"
    # The newest commit that changed how often the heading occurs: the
    # tree has the heading, so that commit added it. None found: the
    # dating is not committed yet.
    dating = (git(tree, "log", "-1", "--format=%H", "-S", heading, "--", "CHANGELOG.md")
              or "").strip()
    # A shallow clone's oldest commit seems to add all it holds, and has no
    # parents there.
    if dating and git(tree, "rev-parse", "--is-shallow-repository") == "true\n" \
            and not git(tree, "rev-list", "--parents", "-n", "1", dating).split()[1:]:
        return "unknown", "a shallow clone"
    if not dating:
        return "same", None
    changed = git(tree, "diff", "--name-only", dating, "--",
                  *(f":(glob){entry}" for entry in SHIPPED))
    if changed is None:
        return "unknown", f"git cannot compare with {dating}"
    return ("changed", (dating, changed.splitlines())) if changed.strip() else ("same", dating)


def check_release(tree, changelog_text):
    """Refuses to package a dated version from a tree that is no longer
    that release; says so where the history cannot tell."""
    verdict, detail = release_state(tree, changelog_text)
    version = re.search(r"^## (\S+)", changelog_text, re.M).group(1)
    if verdict == "changed":
        dating, files = detail
        sys.exit(f"package: CHANGELOG.md dates {version}, but what ships has changed since"
                 f" {dating[:12]} dated it: {' '.join(files)}. Open an '## Unreleased' section"
                 f" at the top of CHANGELOG.md for the change, or package {version} from"
                 f" {dating[:12]}.")
    if verdict == "unknown":
        print(f"package: {detail}: packaging {version} as CHANGELOG.md dates it, without"
              f" checking that what ships is still the commit that dated it", file=sys.stderr)


def package_time(tree, environ):
    """The time of the packages, in seconds since 1970: SOURCE_DATE_EPOCH
    when set, else the time of the commit the tree is checked out at (its
    committer time), else FIXED_TIME where the tree is no git checkout of
    its own."""
    epoch = environ.get("SOURCE_DATE_EPOCH")
    if epoch is not None:
        if not epoch.isdigit():
            sys.exit(f"package: SOURCE_DATE_EPOCH must be a whole number of seconds, not {epoch!r}")
        return int(epoch)
    if not own_checkout(tree):
        return FIXED_TIME
    try:
        return int(git(tree, "log", "-1", "--format=%ct"))
    except (TypeError, ValueError):
        return FIXED_TIME


def entry_time(seconds):
    """A zip holds a calendar time without a zone, from 1980 to 2107 in
    steps of two seconds: the UTC calendar time is written, so that the
    machine's zone changes nothing."""
    return min(max(time.gmtime(seconds)[:6], (1980, 1, 1, 0, 0, 0)), (2107, 12, 31, 23, 59, 58))


def build():
    targets = [target for target, _ in PROGRAMS]
    for preset, _ in BUILDS:
        subprocess.run(["cmake", "--preset", preset], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset, "--target", *targets], check=True)


def text_file(text):
    """Windows line ends, for Notepad of every age."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def texts(version):
    """(name in the zip, bytes) of the texts, in the zip's order."""
    underline = "=" * len(f"Cindrel {version} - a fire effect for Windows desktops")
    with open("LICENSE", encoding="ascii") as f:
        licence = f.read()
    return [
        ("Cindrel/README.txt", text_file(README.format(version=version, underline=underline))),
        ("Cindrel/LICENSE.txt", text_file(licence)),
    ]


def programs():
    """(name in the zip, bytes) of the programs, in the zip's order."""
    entries = []
    for preset, folder in BUILDS:
        for _, program in PROGRAMS:
            with open(os.path.join("build", preset, "bin", program), "rb") as f:
                entries.append((f"Cindrel/{folder}/{program}", f.read()))
    return entries


def sums_file(entries):
    """sha256sum's format: the digest, two spaces, the name."""
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                   for name, data in entries).encode("ascii")


def inner_sums(shipped):
    """(name in the zip, bytes) of the programs' sums, named from the
    folder the sums lie in, where a user checks them once unzipped."""
    folder = os.path.dirname(INNER_SUMS) + "/"
    return (INNER_SUMS, sums_file((name[len(folder):], data) for name, data in shipped))


def write_zip(path, entries, seconds):
    when = entry_time(seconds)
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def guid(name):
    return "{%s}" % str(uuid.uuid5(GUID_NAMESPACE, name)).upper()


def version_block(data):
    """(version, languages) from a PE file's version block, as Windows
    Installer reads them: the file version of its fixed part as "a.b.c.d"
    and the languages of its Translation list, or None where the file has no
    version block (or is no PE file)."""
    try:
        pe, = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            return None
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        # The data directories follow the optional header's fixed part,
        # which is 16 bytes longer in a 64-bit file.
        directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B
                                  else 96)
        resources, = struct.unpack_from("<I", data, directories + 2 * 8)
        table = optional + optional_size
        spans = [struct.unpack_from("<8xII4xI", data, table + 40 * i) for i in range(sections)]

        def offset(rva):
            for size, address, raw in spans:
                if address <= rva < address + size:
                    return rva - address + raw
            raise ValueError("an address outside every section")

        base = offset(resources)

        def entries(at):
            named, numbered = struct.unpack_from("<12xHH", data, at)
            return [struct.unpack_from("<II", data, at + 16 + 8 * i)
                    for i in range(named + numbered)]

        # Type 16 (RT_VERSION), then its first name and first language.
        at = next(target for ident, target in entries(base) if ident == 16)
        for _ in range(2):
            at = entries(base + (at & 0x7FFFFFFF))[0][1]
        rva, size = struct.unpack_from("<II", data, base + at)
        block = data[offset(rva):offset(rva) + size]
    except (StopIteration, ValueError, IndexError, struct.error):
        return None

    def children(at, end):
        """(key, value bytes, children's span) of each structure in a span."""
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = block.index(b"\0\0", at + 6)
            while (key_end - at) % 2:
                key_end = block.index(b"\0\0", key_end + 1)
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            value_size = value_length * (2 if kind == 1 else 1)
            yield key, block[value_at:value_at + value_size], \
                ((value_at + value_size + 3) & ~3, at + length)
            at = (at + length + 3) & ~3

    key, fixed, inner = next(children(0, len(block)))
    signature, _, high, low = struct.unpack_from("<IIII", fixed)
    if key != "VS_VERSION_INFO" or signature != 0xFEEF04BD:
        return None
    version = f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
    languages = []
    for key, _, span in children(*inner):
        if key == "VarFileInfo":
            for name, value, _ in children(*span):
                if name == "Translation":
                    languages += [word for i, word in
                                  enumerate(struct.unpack(f"<{len(value) // 2}H", value))
                                  if i % 2 == 0]
    return version, languages


SHORT_NAME = re.compile(r"[A-Za-z0-9_$~!#%&'()@^{}`-]{1,8}(\.[A-Za-z0-9_$~!#%&'()@^{}`-]{1,3})?")


def short_names(longs, taken):
    """{long name: short name} for those of longs (names in one folder)
    that are no valid 8.3 names themselves, as WiX makes them: the first six
    letters or digits of the name, ~ and a number that no other name in the
    folder (taken, in upper case) has, and the first three of the
    extension."""
    found = {}
    taken = {name.upper() for name in taken}
    for long in sorted(longs):
        if SHORT_NAME.fullmatch(long):
            continue
        stem, dot, extension = long.rpartition(".")
        if not dot:
            stem, extension = long, ""
        clean = lambda text: re.sub(r"[^A-Za-z0-9_-]", "", text).upper()
        extension = "." + clean(extension)[:3] if clean(extension) else ""
        number = 1
        while f"{clean(stem)[:6]}~{number}{extension}" in taken:
            number += 1
        found[long] = f"{clean(stem)[:6]}~{number}{extension}"
        taken.add(found[long])
    return found


def msi_table(path, table):
    """The rows of one of an MSI's tables, each {column: text}, from
    msiinfo's export (a header of names, one of types, one of keys)."""
    lines = subprocess.run(["msiinfo", "export", path, table], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


def amendments(path, files):
    """The SQL that gives the MSI wixl wrote what wixl cannot say:

    - each versioned file's version and languages, read from the file as
      Windows Installer reads them, and no hash row for it (the hash is for
      unversioned files, which the versioning rules compare by it): without
      the version a versioned copy already there is kept over the package's;
    - a short (8.3) name beside every long name of a file, shortcut or
      folder, as Windows Installer's Filename type asks;
    - a set-property action without the flag of deferred actions;
    - the removal, on install, of a copy of the saver in the Windows folder.
    """
    queries = []
    for row in msi_table(path, "File"):
        found = version_block(files[row["FileName"]])
        if found is not None:
            version, languages = found
            queries += [f"UPDATE File SET Version = {sql_text(version)}, Language = "
                        f"{sql_text(','.join(str(language) for language in languages))} "
                        f"WHERE File = {sql_text(row['File'])}",
                        f"DELETE FROM MsiFileHash WHERE File_ = {sql_text(row['File'])}"]

    components = {row["Component"]: row["Directory_"] for row in msi_table(path, "Component")}
    directories = msi_table(path, "Directory")
    # (table, key column, key, name column, name, folder) of every long name.
    named = [("File", "File", row["File"], "FileName", row["FileName"],
              components[row["Component_"]]) for row in msi_table(path, "File")]
    named += [("Shortcut", "Shortcut", row["Shortcut"], "Name", row["Name"], row["Directory_"])
              for row in msi_table(path, "Shortcut")]
    # A root folder's DefaultDir names a source, not a file.
    named += [("Directory", "Directory", row["Directory"], "DefaultDir", row["DefaultDir"],
               row["Directory_Parent"]) for row in directories
              if row["Directory_Parent"] and row["DefaultDir"] != "."]
    for folder in sorted({entry[5] for entry in named}):
        here = [entry for entry in named if entry[5] == folder]
        shorts = short_names([entry[4] for entry in here], [entry[4] for entry in here])
        for table, key_column, key, column, name, _ in here:
            if name in shorts:
                both = sql_text(f"{shorts[name]}|{name}")
                queries.append(f"UPDATE {table} SET {column} = {both} "
                               f"WHERE {key_column} = {sql_text(key)}")

    # wixl marks a set-property action as run without impersonation, a
    # flag that only deferred actions may carry.
    for row in msi_table(path, "CustomAction"):
        kind = int(row["Type"])
        if kind & 0x3F == 51 and kind & 0x800 and not kind & 0x400:
            queries.append(f"UPDATE CustomAction SET Type = {kind & ~0x800} "
                           f"WHERE Action = {sql_text(row['Action'])}")

    saver = next(row["Component_"] for row in msi_table(path, "File") if row["FileName"] == SAVER)
    queries.append("INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, "
                   f"InstallMode) VALUES ('OldSaver', {sql_text(saver)}, {sql_text(SAVER)}, "
                   f"{sql_text(OLD_SAVER_FOLDER)}, 1)")
    return queries


def msi_codes(arch, inputs, seconds):
    """(product code, package code) of an MSI from its inputs, a list of
    (name, bytes) of everything that goes into it (the staged files, the
    .wxs, the tools' versions, wixl's defines, the amendments), and the
    packages' time: a change to any input gives both new codes, so that
    Windows never sees two different MSIs of one product code and version;
    a change of time alone gives a new package code only."""
    digest = hashlib.sha256(arch.encode() + b"\0")
    for name, data in sorted(inputs):
        digest.update(f"{name}\0{len(data)}\0".encode() + data)
    product = guid(f"{arch} product {digest.hexdigest()}")
    digest.update(f"time {seconds}".encode())
    return product, guid(f"{arch} package {digest.hexdigest()}")


def tool_versions():
    return "".join(subprocess.run([tool, "--version"], capture_output=True, text=True,
                                  check=True).stdout for tool in ("wixl", "msiinfo"))


def write_msi(path, installer, name, msi_version, files, seconds, other_package,
              stage=None, wxs=WXS):
    """Builds one installer from wxs with the files named in it, each
    {name: bytes} staged with the packages' time (the cabinet keeps every
    file's time) beside the icon, amends what wixl cannot say and gives it
    codes that follow from all its inputs and the packages' time as its
    own."""
    arch = installer["arch"]
    stage = stage or os.path.join("build", "msi", arch)
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    with open(ICON, "rb") as f:
        staged = {**files, os.path.basename(ICON): f.read()}
    for file_name, data in staged.items():
        with open(os.path.join(stage, file_name), "wb") as f:
            f.write(data)
        os.utime(os.path.join(stage, file_name), (seconds, seconds))

    product = "Cindrel" if name == msi_version else "Cindrel (development build)"
    defines = {
        "Arch": arch,
        "Version": msi_version,
        "UpgradeBelow": upgrade_below(msi_version),
        "Label": name,
        "ProductName": product,
        "OtherPackage": other_package,
        "Win64": installer["win64"],
        "ProgramFiles": installer["program_files"],
        "SystemFolder": installer["system_folder"],
        "Files": stage,
        "Icon": os.path.join(stage, os.path.basename(ICON)),
        "UpgradeCode": guid(f"{arch} upgrade"),
        "CindrelGuid": guid(f"{arch} component Cindrel"),
        "CindrelMTGuid": guid(f"{arch} component CindrelMT"),
        "TextsGuid": guid(f"{arch} component Texts"),
        "SaverGuid": guid(f"{arch} component Saver"),
        "StartMenuGuid": guid(f"{arch} component StartMenu"),
    }
    with open(wxs, "rb") as f:
        source = f.read()

    def wixl(output, product_code):
        command = ["wixl", "--arch", arch, "--output", output]
        for key, value in {**defines, "ProductCode": product_code}.items():
            command += ["--define", f"{key}={value}"]
        # The cabinet holds each file's time as a local calendar time.
        subprocess.run(command + [wxs], check=True, env={**os.environ, "TZ": "UTC"})

    # The amendments follow from the tables, which the product code does
    # not change: they are read from a draft under a placeholder code.
    draft = os.path.join(stage, "draft.msi")
    wixl(draft, guid("draft"))
    queries = amendments(draft, files)
    os.remove(draft)

    inputs = [(f"file {file_name}", data) for file_name, data in staged.items()]
    inputs += [("wxs", source), ("tools", tool_versions().encode()),
               # The staged files' folder is no input: their bytes are.
               ("defines", "".join(f"{key}={defines[key]}\0" for key in sorted(defines)
                                   if key not in ("Files", "Icon")).encode()),
               ("amendments", "\0".join(queries).encode())]
    product_code, package_code = msi_codes(arch, inputs, seconds)
    wixl(path, product_code)
    command = ["msibuild", path]
    for query in queries:
        command += ["-q", query]
    subprocess.run(command, check=True)
    msi_summary.stamp(path, package_code, seconds)


def main():
    name, msi_version = tree_name()
    with open("CHANGELOG.md", encoding="utf-8") as f:
        check_release(".", f.read())
    seconds = package_time(".", os.environ)
    build()
    shipped = programs()
    shipped_texts = texts(name)

    folder = os.path.join("build", "package")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    zip_name = f"Cindrel-{name}-windows.zip"
    write_zip(os.path.join(folder, zip_name), shipped_texts + [inner_sums(shipped)] + shipped,
              seconds)
    packages = [zip_name]

    msi_names = {installer["arch"]: f"Cindrel-{name}-{installer['arch']}.msi"
                 for installer in INSTALLERS}
    for installer in INSTALLERS:
        files = {os.path.basename(entry): data for entry, data in shipped_texts
                 if os.path.basename(entry) in INSTALLED_TEXTS}
        for _, program in PROGRAMS:
            with open(os.path.join("build", installer["preset"], "bin", program), "rb") as f:
                files[program] = f.read()
        msi_name = msi_names[installer["arch"]]
        write_msi(os.path.join(folder, msi_name), installer, name, msi_version, files, seconds,
                  msi_names["x64"])
        packages.append(msi_name)
    packages.append(web_release.add_page(folder, name))
    packages.extend(web_release.add_app_zips(folder, name, packages[-1], entry_time(seconds)))

    packages += package_deb.make_debs(folder, name, seconds)
    packages.append(package_term_tarball.make_tarball(folder, name, seconds))

    # Beside the packages, the sums of what stands beside them.
    entries = []
    for package in packages:
        with open(os.path.join(folder, package), "rb") as f:
            entries.append((package, f.read()))
    with open(os.path.join(folder, "SHA256SUMS"), "wb") as f:
        f.write(sums_file(entries))
    for package in packages:
        print(os.path.join(folder, package))


if __name__ == "__main__":
    main()
