"""The one version of a tree, from the CMake project's VERSION and
CHANGELOG.md's top section. The build runs this at configure time (see
cmake/version.cmake) and the packaging imports it, so that every program,
page and package made from one tree says the same version.

    tree_version(project_version, changelog_text) -> Version

A release is a version that CHANGELOG.md dates: while its top section is
"## X.Y.Z — DATE", X.Y.Z must be the project's version, and everything
carries it. While the top section is "## Unreleased", the project's
version must be the newest one dated below it (the release this work
follows), and the tree carries the next minor version with "-dev" after
it: 1.0.0 and Unreleased give 1.1.0-dev. No development build can carry a
released version's name, since a released name has no "-dev"; releasing is
setting the version and dating the section.

Windows' versions hold four numbers, and Windows Installer compares the
first three of a product's and all four of a file's. A development build
carries the version it follows with 65535 in the third place (1.0.65535.0
for 1.1.0-dev): above every 1.0 release, so that it replaces them and
their files, below 1.1.0, so that the release replaces it and it never
claims to be that release. Its version block's strings carry the name.

Run by the build:
    python3 scripts/version.py PROJECT_VERSION CHANGELOG.md
prints NAME;A;B;C;D (the name and the Windows numbers, a CMake list), or
one line on standard error and exit 1 where the two disagree.
"""
import re
import sys
from collections import namedtuple

# The third number of a development build's Windows version: the largest
# Windows Installer allows there.
DEVELOPMENT_BUILD = 65535


class VersionError(Exception):
    pass


class Version(namedtuple("Version", "name windows")):
    """name: "1.2.0" or "1.2.0-dev"; windows: its four numbers."""

    @property
    def released(self):
        return not self.name.endswith("-dev")

    @property
    def msi(self):
        """The MSI's ProductVersion: the three numbers Windows Installer reads."""
        return ".".join(str(part) for part in self.windows[:3])


def parse(text):
    found = re.fullmatch(r"(\d+)\.(\d+)\.(\d+)", text)
    if found is None:
        raise VersionError(f"the project's version is not X.Y.Z: {text!r}")
    return tuple(int(part) for part in found.groups())


def dotted(version):
    return ".".join(str(part) for part in version)


def tree_version(project_version, changelog_text):
    """The Version of a tree whose CMake project says project_version
    ("1.1.0") and whose CHANGELOG.md says changelog_text; VersionError where
    they disagree."""
    version = parse(project_version)
    sections = re.findall(r"^## (.*?)\s*$", changelog_text, re.M)
    dated = [re.fullmatch(r"(\d+\.\d+\.\d+) — \d{4}-\d{2}-\d{2}", title) for title in sections]
    if not sections:
        raise VersionError("CHANGELOG.md has no section")
    if sections[0] == "Unreleased":
        released = next((found.group(1) for found in dated[1:] if found), None)
        if released != dotted(version):
            raise VersionError(f"CMakeLists.txt says {dotted(version)} but the newest release"
                               f" in CHANGELOG.md is {released}: set the version when dating"
                               f" its section")
        following = dotted((version[0], version[1] + 1, 0))
        return Version(f"{following}-dev", (version[0], version[1], DEVELOPMENT_BUILD, 0))
    if dated[0] is None:
        raise VersionError(f"CHANGELOG.md's top section is neither Unreleased nor"
                           f" 'X.Y.Z — YYYY-MM-DD': {sections[0]!r}")
    if dated[0].group(1) != dotted(version):
        raise VersionError(f"CHANGELOG.md dates {dated[0].group(1)} but CMakeLists.txt says"
                           f" {dotted(version)}")
    return Version(dotted(version), (*version, 0))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: version.py PROJECT_VERSION CHANGELOG.md")
    with open(sys.argv[2], encoding="utf-8") as f:
        changelog_text = f.read()
    try:
        found = tree_version(sys.argv[1], changelog_text)
    except VersionError as error:
        sys.exit(f"version: {error}")
    print(";".join([found.name, *(str(part) for part in found.windows)]))


if __name__ == "__main__":
    main()
