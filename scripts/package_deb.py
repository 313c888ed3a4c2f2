"""The Debian packages: every binary package that debian/control lists
(the xscreensaver hack's cindrel-xscreensaver among them), each as
build/package/PACKAGE_VERSION_ARCH.deb, built the Debian way from debian/
(debhelper) in a copy of the tree's files, and checked by lintian, which
must report no error, warning or pedantic tag.

VERSION is the packages' name (package.package_name) as Debian orders
versions: a development build's "-dev" becomes "~dev", so that 1.2.0~dev
sorts before the release 1.2.0 it leads to. The changelog's top entry
carries it, dated with the packages' time (package.package_time), which
dpkg then gives every file in the packages.

    make_debs(folder, name, seconds) -> the .debs' file names in folder,
                                        in debian/control's order
    deb_names(name, control_text, arch) -> the same names, without building
    source_tree(name) -> the copy they are built in

Run alone from the top of the tree, it makes only the .debs:
    python3 scripts/package_deb.py
"""
import email.utils
import os
import re
import shutil
import subprocess
import sys

STAGE = os.path.join("build", "deb")
SOURCE = "cindrel"
CONTROL = os.path.join("debian", "control")
# What lintian reports: every tag down to the pedantic ones, each of which
# fails the package.
LINTIAN = ["lintian", "-EviIL", "+pedantic", "--fail-on", "error,warning,pedantic"]


def debian_version(name):
    """1.2.0-dev -> 1.2.0~dev; a release's name stays as it is."""
    return re.sub(r"-dev$", "~dev", name)


def binary_packages(control_text):
    """[(package, architecture)] of the binary packages debian/control lists."""
    stanzas = [stanza for stanza in re.split(r"\n\s*\n", control_text) if stanza.strip()]
    found = []
    for stanza in stanzas[1:]:
        fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", stanza, re.M))
        found.append((fields["Package"], fields["Architecture"]))
    if not found:
        sys.exit(f"package: {CONTROL} lists no binary package")
    return found


def host_arch():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def deb_names(name, control_text, arch):
    """The .debs' file names, one a binary package: an Architecture: all
    package's for all, any other's for arch."""
    version = debian_version(name)
    return [f"{package}_{version}_{'all' if kind == 'all' else arch}.deb"
            for package, kind in binary_packages(control_text)]


def tree_files():
    """The tree's files as git knows them, edits included; in a tree that is
    no git checkout, every file outside build/."""
    try:
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True,
                                check=True).stdout.decode().split("\0")
        return [path for path in listed if path and os.path.isfile(path)]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, files in os.walk("."):
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
            found += [os.path.relpath(os.path.join(top, f)) for f in files]
        return found


def stamped_changelog(text, version, seconds):
    """The changelog with its top entry's version and date replaced."""
    lines = text.split("\n")
    found = re.fullmatch(rf"{SOURCE} \((\S+)\) (.*)", lines[0])
    if found is None:
        sys.exit(f"package: debian/changelog does not begin with an entry for {SOURCE}")
    lines[0] = f"{SOURCE} ({version}) {found.group(2)}"
    trailer = next(n for n, line in enumerate(lines) if line.startswith(" -- "))
    who = lines[trailer][4:].split("  ")[0]
    when = email.utils.formatdate(seconds).replace("-0000", "+0000")
    lines[trailer] = f" -- {who}  {when}"
    return "\n".join(lines)


def source_tree(name):
    """The copy of the tree the packages are built in; its debian/build is
    their build's folder."""
    return os.path.join(STAGE, f"{SOURCE}-{debian_version(name)}")


def make_debs(folder, name, seconds):
    version = debian_version(name)
    tree = source_tree(name)
    shutil.rmtree(STAGE, ignore_errors=True)
    for path in tree_files():
        target = os.path.join(tree, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(path, target)
        # dpkg only clamps times later than the packages' time: an older
        # file would carry its own into the package.
        os.utime(target, (seconds, seconds))
    changelog = os.path.join(tree, "debian", "changelog")
    with open(changelog, encoding="utf-8") as f:
        text = stamped_changelog(f.read(), version, seconds)
    with open(changelog, "w", encoding="utf-8") as f:
        f.write(text)
    os.utime(changelog, (seconds, seconds))

    env = {**os.environ, "SOURCE_DATE_EPOCH": str(seconds), "DEB_BUILD_OPTIONS": "nocheck"}
    subprocess.run(["dpkg-buildpackage", "--build=binary", "--no-sign"], cwd=tree, env=env,
                   check=True)
    with open(CONTROL, encoding="utf-8") as f:
        debs = deb_names(name, f.read(), host_arch())
    built = sorted(entry for entry in os.listdir(STAGE) if entry.endswith(".deb"))
    if built != sorted(debs):
        sys.exit(f"package: dpkg-buildpackage made {' '.join(built)}, but {CONTROL} lists"
                 f" {' '.join(debs)}")
    os.makedirs(folder, exist_ok=True)
    for deb in debs:
        shutil.move(os.path.join(STAGE, deb), os.path.join(folder, deb))
        subprocess.run([*LINTIAN, os.path.join(folder, deb)], check=True)
    return debs


def main():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import package
    name, _ = package.tree_name()
    for deb in make_debs(os.path.join("build", "package"), name,
                         package.package_time(".", os.environ)):
        print(os.path.join("build", "package", deb))


if __name__ == "__main__":
    main()
