"""The terminal player for other Linux distributions: a static x86-64
build of cindrel-term in build/package/cindrel-term-NAME-linux-x86_64.tar.gz,
with its man page and licence, under a folder of the same name. Built as
`sh scripts/run term` builds it (a C++ compiler, CMake and Python), linked
statically and stripped; the archive's entries in name order, owned by
root, dated with the packages' time (package.package_time), so that two
runs on one commit give the same bytes.

    make_tarball(folder, name, seconds) -> the archive's file name in folder

Run alone from the top of the tree:
    python3 scripts/package_term_tarball.py
"""
import gzip
import io
import os
import platform
import subprocess
import sys
import tarfile

BUILD = os.path.join("build", "term-static")


def make_tarball(folder, name, seconds):
    if platform.machine() != "x86_64":
        sys.exit("package_term_tarball: builds on x86-64 only")
    generator = ["-G", "Ninja"] if subprocess.run(["sh", "-c", "command -v ninja"],
                                                  capture_output=True).returncode == 0 else []
    subprocess.run(["cmake", "-S", ".", "-B", BUILD, *generator, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCINDREL_ONLY_TERM=ON", "-DCMAKE_EXE_LINKER_FLAGS=-static -s"], check=True)
    subprocess.run(["cmake", "--build", BUILD, "--target", "cindrel-term"], check=True)
    top = f"cindrel-term-{name}-linux-x86_64"
    entries = [
        (f"{top}/bin/cindrel-term", os.path.join(BUILD, "bin", "cindrel-term"), 0o755),
        (f"{top}/man/man6/cindrel-term.6", os.path.join("term", "cindrel-term.6"), 0o644),
        (f"{top}/LICENSE", "LICENSE", 0o644),
    ]
    archive = io.BytesIO()
    with tarfile.open(fileobj=archive, mode="w", format=tarfile.PAX_FORMAT) as tar:
        folders = sorted({os.path.dirname(path) for path, _, _ in entries} |
                         {top, f"{top}/man"})
        for path in folders:
            info = tarfile.TarInfo(path)
            info.type, info.mode, info.mtime = tarfile.DIRTYPE, 0o755, seconds
            tar.addfile(info)
        for path, source, mode in sorted(entries):
            with open(source, "rb") as f:
                data = f.read()
            info = tarfile.TarInfo(path)
            info.size, info.mode, info.mtime = len(data), mode, seconds
            tar.addfile(info, io.BytesIO(data))
    os.makedirs(folder, exist_ok=True)
    file_name = f"{top}.tar.gz"
    with open(os.path.join(folder, file_name), "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", mtime=seconds, filename="") as packed:
            packed.write(archive.getvalue())
    return file_name


def main():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import package
    name, _ = package.tree_name()
    print(os.path.join("build", "package",
                       make_tarball(os.path.join("build", "package"), name,
                                    package.package_time(".", os.environ))))


if __name__ == "__main__":
    main()
