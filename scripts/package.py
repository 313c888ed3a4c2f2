"""The release: the programs that ship, built for both processors, packed
into build/package/Cindrel-NAME-windows.zip with a text on running them,
the licence and Cindrel/SHA256SUMS for the programs (checked from the
Cindrel folder once unzipped); an installer per processor beside it,
Cindrel-NAME-x64.msi and Cindrel-NAME-x86.msi, made with wixl from
scripts/Cindrel.wxs; and SHA256SUMS beside them for the three (checked with
sha256sum -c SHA256SUMS where they were downloaded).

NAME is the version in CMakeLists.txt once CHANGELOG.md dates it, and a
development name while CHANGELOG.md's top section is Unreleased (see
package_name).

The packages' bytes follow from the sources, the commit they come from and
the tools that build and pack them: the same commit gives the same zip and
MSIs where the compiler and binutils (mingw-w64), the zlib that deflates
the zip's entries (through Python's zipfile) and msitools are the same,
whatever the machine's clock and time zone or the tree's path. The zip's
entries come in the order of the lists below, each with the same time,
attributes and compression; the programs are linked without a time stamp
or symbols (see CMakeLists.txt). wixl gives every MSI a random package code
and the time it ran: both are rewritten afterwards (see msi_summary.py).
Another compiler, binutils, zlib or msitools may give other bytes that work
the same. Run from the top of the tree, by scripts/package.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import uuid
import zipfile

import msi_summary
import package_deb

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
# processor alone; the product code from the package's name and programs,
# and the package code from everything that goes into the MSI.
GUID_NAMESPACE = uuid.UUID("1219e36b-5e7d-4fc6-b0ed-2ade44f302f4")

# The time of the packages when neither SOURCE_DATE_EPOCH nor a git
# checkout gives one: 2026-12-25 00:00 UTC, the day this rule was made,
# fixed so that a tree without its history still packages the same bytes.
FIXED_TIME = 1798156800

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
programs in the Start menu under Cindrel, and show Cindrel in Apps &
features (Programs and Features on older Windows). A newer version
replaces an older one. The x86 installer refuses to install on 64-bit
Windows: the 64-bit Screen Saver settings list only 64-bit screen savers,
so its saver would never show there. Use the x64 one.

Without the installer, from this zip: right-click Cindrel.scr and
choose Install. That uses the file where it lies: move or delete this
folder (or the Downloads folder it is in) and the screen saver is gone.
To keep it, copy Cindrel.scr into the Windows folder (C:\\Windows), which
needs an administrator, and choose Cindrel in the Screen Saver settings.
On 64-bit Windows use the one in 64-bit\\.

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
    """(name, MSI ProductVersion) of the packages made from these texts.

    A release is a version that CHANGELOG.md dates: while its top section is
    "## X.Y.Z — DATE", X.Y.Z must be the version in CMakeLists.txt, and the
    packages carry it. While the top section is "## Unreleased", the version
    in CMakeLists.txt must be the newest one dated below it (the release
    this work follows), and the packages carry the next minor version with
    "-dev" after it: 1.0.0 and Unreleased give 1.1.0-dev. No development
    package can carry a released version's name, since a released name has
    no "-dev"; releasing is setting the version and dating the section.

    An MSI's ProductVersion holds numbers only: a development MSI carries
    the version it leads to (1.1.0 for 1.1.0-dev), and the installers
    replace any installed version up to their own, that one included, so
    the release replaces its development builds and a later build an
    earlier one."""
    version = project_version(cmake_text)
    sections = re.findall(r"^## (.*?)\s*$", changelog_text, re.M)
    dated = [re.fullmatch(r"(\d+\.\d+\.\d+) — \d{4}-\d{2}-\d{2}", title) for title in sections]
    if not sections:
        sys.exit("package: CHANGELOG.md has no section")
    if sections[0] == "Unreleased":
        released = next((found.group(1) for found in dated[1:] if found), None)
        if released != dotted(version):
            sys.exit(f"package: CMakeLists.txt says {dotted(version)} but the newest release"
                     f" in CHANGELOG.md is {released}: set the version when dating its section")
        following = dotted((version[0], version[1] + 1, 0))
        return f"{following}-dev", following
    if dated[0] is None:
        sys.exit(f"package: CHANGELOG.md's top section is neither Unreleased nor"
                 f" 'X.Y.Z — YYYY-MM-DD': {sections[0]!r}")
    if dated[0].group(1) != dotted(version):
        sys.exit(f"package: CHANGELOG.md dates {dated[0].group(1)} but CMakeLists.txt says"
                 f" {dotted(version)}")
    return dotted(version), dotted(version)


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
    try:
        top = subprocess.run(["git", "-C", tree, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(tree):
            return FIXED_TIME
        return int(subprocess.run(["git", "-C", tree, "log", "-1", "--format=%ct"],
                                  capture_output=True, text=True, check=True).stdout)
    except (OSError, subprocess.CalledProcessError, ValueError):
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


def write_msi(path, installer, name, msi_version, files, seconds, other_package):
    """Builds one installer from scripts/Cindrel.wxs with the files named
    in it, each {name: bytes} staged with the packages' time (the cabinet
    keeps every file's time), then gives it a package code that follows
    from all its inputs and the packages' time as its own."""
    arch = installer["arch"]
    stage = os.path.join("build", "msi", arch)
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    for file_name, data in files.items():
        with open(os.path.join(stage, file_name), "wb") as f:
            f.write(data)
        os.utime(os.path.join(stage, file_name), (seconds, seconds))

    major, minor, patch = (int(part) for part in msi_version.split("."))
    product = "Cindrel" if name == msi_version else "Cindrel (development build)"
    defines = {
        "Arch": arch,
        "Version": msi_version,
        "UpgradeBelow": f"{major}.{minor}.{patch + 1}",
        "Label": name,
        "ProductName": product,
        "OtherPackage": other_package,
        "Win64": installer["win64"],
        "ProgramFiles": installer["program_files"],
        "SystemFolder": installer["system_folder"],
        "Files": stage,
        "UpgradeCode": guid(f"{arch} upgrade"),
        "CindrelGuid": guid(f"{arch} component Cindrel"),
        "CindrelMTGuid": guid(f"{arch} component CindrelMT"),
        "TextsGuid": guid(f"{arch} component Texts"),
        "SaverGuid": guid(f"{arch} component Saver"),
        "MenuGuid": guid(f"{arch} component MenuFolder"),
    }
    digest = hashlib.sha256()
    for file_name in sorted(files):
        digest.update(f"{file_name}\0{len(files[file_name])}\0".encode() + files[file_name])
    defines["ProductCode"] = guid(f"{arch} product {name} {digest.hexdigest()}")

    with open(os.path.join("scripts", "Cindrel.wxs"), "rb") as f:
        digest.update(f.read())
    wixl = subprocess.run(["wixl", "--version"], capture_output=True, text=True, check=True)
    digest.update(wixl.stdout.encode())
    for key in sorted(defines):
        digest.update(f"{key}={defines[key]}\0".encode())
    digest.update(str(seconds).encode())

    command = ["wixl", "--arch", arch, "--output", path]
    for key, value in defines.items():
        command += ["--define", f"{key}={value}"]
    # The cabinet holds each file's time as a local calendar time.
    subprocess.run(command + [os.path.join("scripts", "Cindrel.wxs")], check=True,
                   env={**os.environ, "TZ": "UTC"})
    msi_summary.stamp(path, guid(f"{arch} package {digest.hexdigest()}"), seconds)


def main():
    with open("CMakeLists.txt", encoding="utf-8") as f:
        cmake_text = f.read()
    with open("CHANGELOG.md", encoding="utf-8") as f:
        changelog_text = f.read()
    name, msi_version = package_name(cmake_text, changelog_text)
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

    packages.append(package_deb.make_deb(folder, name, seconds))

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
