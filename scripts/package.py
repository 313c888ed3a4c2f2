"""The release: the programs that ship, built for both processors, packed
into build/package/Cindrel-VERSION-windows.zip with a text on running them,
the licence and Cindrel/SHA256SUMS for the programs (checked from the
Cindrel folder once unzipped), and SHA256SUMS beside the zip for the zip
itself (checked with sha256sum -c SHA256SUMS where the zip was downloaded).

The zip's bytes follow from the sources and the tools that build and pack
them: the same sources give the same zip where the compiler and binutils
(mingw-w64) are the same and so is the zlib that deflates the entries
(through Python's zipfile), whatever the machine's clock and time zone or
the tree's path. The entries come in the order of the lists below, each
with the same time, attributes and compression; the programs are linked
without a time stamp or symbols (see CMakeLists.txt). Another compiler,
binutils or zlib may give other bytes that work the same. Run from the top
of the tree, by scripts/package.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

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

# The time of every entry when SOURCE_DATE_EPOCH is not set: plainly not the
# time of a build, and a month past the earliest time a zip entry can hold,
# so that a reader that moves it by a time zone does not fall below it.
FIXED_TIME = (1980, 2, 1, 0, 0, 0)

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

The screen saver shows one frame per refresh of the display. It ends on
any key or click, when the pointer moves more than four pixels from where
it was, or when you switch to another window. To install it, right-click
Cindrel.scr and choose Install, or copy it into the Windows folder
(C:\\Windows) and choose Cindrel in the Screen Saver settings. Its Settings
button chooses the frame rate full screen (Match the display, or As fast
as possible; the preview always matches the display) and whether the rate
is shown; the choices are kept under
HKEY_CURRENT_USER\\Software\\Cindrel\\Screen Saver.

One window covers all the monitors and each shows its own whole fire,
those left of or above the main monitor too; where monitors show the same
part of the desktop (mirrored), each still shows its whole fire, the
smaller drawn over the larger. On a high-DPI screen (150%, say) it draws
every pixel of the screen, not an enlarged picture. It follows changes of
the display (another resolution, a monitor added, the display woken) and
stops drawing while the display is off.

To check the programs, run in this folder (the one holding this text):

  sha256sum -c SHA256SUMS

Every line should end in OK. The SHA256SUMS beside the zip checks the zip
itself, in the folder it was downloaded to. On Windows without sha256sum,
PowerShell's  Get-FileHash 64-bit\\Cindrel.exe  shows a program's sum.

On Linux, run them with Wine:  wine 64-bit/Cindrel.exe

Cindrel is free software under the MIT License: see LICENSE.txt.
"""


def project_version():
    """The one version number: the CMake project's VERSION."""
    with open("CMakeLists.txt", encoding="utf-8") as f:
        found = re.search(r"^project\(Cindrel\s+VERSION\s+(\d+\.\d+\.\d+)[\s)]", f.read(), re.M)
    if found is None:
        sys.exit("package: no project(Cindrel VERSION x.y.z ...) in CMakeLists.txt")
    return found.group(1)


def entry_time():
    """SOURCE_DATE_EPOCH when set, else FIXED_TIME. A zip holds a calendar
    time without a zone, from 1980 to 2107 in steps of two seconds: the
    UTC calendar time is written, so that the machine's zone changes
    nothing."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        return FIXED_TIME
    if not epoch.isdigit():
        sys.exit(f"package: SOURCE_DATE_EPOCH must be a whole number of seconds, not {epoch!r}")
    return min(max(time.gmtime(int(epoch))[:6], (1980, 1, 1, 0, 0, 0)), (2107, 12, 31, 23, 59, 58))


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


def write_zip(path, entries):
    when = entry_time()
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def main():
    version = project_version()
    build()
    shipped = programs()

    folder = os.path.join("build", "package")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    zip_name = f"Cindrel-{version}-windows.zip"
    zip_path = os.path.join(folder, zip_name)
    write_zip(zip_path, texts(version) + [inner_sums(shipped)] + shipped)

    # Beside the zip, the sums of what stands beside it: the zip alone.
    with open(zip_path, "rb") as f:
        outer = sums_file([(zip_name, f.read())])
    with open(os.path.join(folder, "SHA256SUMS"), "wb") as f:
        f.write(outer)
    print(zip_path)


if __name__ == "__main__":
    main()
