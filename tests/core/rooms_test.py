"""The rooms of the tree keep to their doors: the engine, the picture
library and the host core include no platform header; no host above the
core (the hack, the terminal player, the page, the Wayland client)
includes a header of shell/ (the Windows programs' part), of tools/ or of
another host, in its sources or through its build's include paths.

    rooms_test.py --source TREE --compile-commands FILE [FILE ...]
"""
import argparse
import json
import os
import re
import sys
import unittest

PURE = ["fire", "picture", "core"]
HOSTS = ["hack", "term", "web", "wayland", "screensaver"]
# Rooms no host above the core may reach into.
CLOSED = ["shell", "tools", "single", "threaded"]
# What a host may take from a closed room: the saver draws into the render
# target the two Windows programs draw into.
ALLOWED = {"screensaver": {"shell": {"render_target.h"}}}

# What a pure library may include beyond its own headers and its rooms
# below it: the C and C++ standard libraries and the compiler's vector
# intrinsics.
STANDARD = re.compile(r"^(assert|ctype|errno|float|inttypes|limits|math|stdarg|stdbool|stddef|"
                      r"stdint|stdio|stdlib|string|time|[a-z]*intrin|arm_neon|wasm_simd128|"
                      r"c[a-z]+|algorithm|array|atomic|initializer_list|limits|memory|new|"
                      r"string|type_traits|utility|vector)(\.h)?$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def sources(room):
    folder = os.path.join(ARGS.source, room)
    for top, _, names in os.walk(folder):
        for name in names:
            if name.endswith((".c", ".cpp", ".h")):
                yield os.path.join(top, name)


def headers_of(room):
    return {os.path.basename(path) for path in sources(room) if path.endswith(".h")}


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


class Rooms(unittest.TestCase):
    def test_the_pure_libraries_include_no_platform_header(self):
        own = set().union(*(headers_of(room) for room in PURE))
        checked = 0
        for room in PURE:
            for path in sources(room):
                for kind, name in includes(path):
                    checked += 1
                    with self.subTest(file=os.path.relpath(path, ARGS.source), header=name):
                        self.assertTrue(name in own or STANDARD.match(name), name)
        self.assertGreater(checked, 20)

    def test_no_host_includes_a_closed_rooms_header(self):
        for room in HOSTS:
            others = [other for other in HOSTS if other != room]
            allowed = ALLOWED.get(room, {})
            closed = {name: other for other in CLOSED + others for name in headers_of(other)
                      if name not in allowed.get(other, set())}
            own = headers_of(room) | set().union(*(headers_of(r) for r in PURE))
            for path in sources(room):
                for kind, name in includes(path):
                    if kind != '"' or name in own:
                        continue
                    with self.subTest(file=os.path.relpath(path, ARGS.source), header=name):
                        self.assertNotIn(os.path.basename(name), closed,
                                         f"{name} is {closed.get(os.path.basename(name))}'s")

    def test_no_hosts_build_looks_into_a_closed_room(self):
        top = os.path.realpath(ARGS.source)
        seen = set()
        for commands in ARGS.compile_commands:
            with open(commands, encoding="utf-8") as f:
                entries = json.load(f)
            for entry in entries:
                source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
                room = os.path.relpath(source, os.path.realpath(ARGS.source)).split(os.sep)[0]
                if room not in HOSTS + PURE:
                    continue
                seen.add(room)
                command = entry.get("command") or " ".join(entry["arguments"])
                paths = re.findall(r"(?:^|\s)-(?:I|isystem\s*)\s*(\S+)", command)
                for path in paths:
                    path = os.path.realpath(os.path.join(entry["directory"], path))
                    closed = [os.path.join(top, other) for other in CLOSED + HOSTS
                              if other != room and other not in ALLOWED.get(room, {})]
                    with self.subTest(file=entry["file"], path=path):
                        self.assertFalse(any(path == c or path.startswith(c + os.sep)
                                             for c in closed), path)
        # The hosts built were looked at, not skipped.
        self.assertTrue({"hack", "term", "core"} <= seen or {"screensaver", "core"} <= seen, seen)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--compile-commands", nargs="+", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
