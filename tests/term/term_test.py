"""cindrel-term in tmux, a real terminal: what its pane shows against the
cells the fire must give (term_cells), the ways it ends with the
terminal's modes, screen and cursor as before, resizes, its frames against
firerender's, and a terminal that stops reading. One tmux server serves
every case, each case in a window of its own; the cases of a table run in
their windows side by side.

usage: term_test.py --player cindrel-term --cells term_cells
                    --write-fails cindrel-term-write-fails --firerender firerender
                    --table settings_table --readme README.md [unittest options]
"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import settings_table
import tmux

ARGS = None
SERVER = None
WORK = None


def setUpModule():
    global SERVER, WORK
    WORK = tempfile.TemporaryDirectory(prefix="cindrel-term-test-")
    SERVER = tmux.Server(f"cindrel-term-test-{os.getpid()}")


def tearDownModule():
    SERVER.close()
    WORK.cleanup()


def case_dir(name):
    path = os.path.join(WORK.name, name.replace(" ", "-"))
    os.makedirs(path, exist_ok=True)
    return path


def player_command(player, args, colorterm="truecolor", env=""):
    """The player in a UTF-8 locale (whatever the tests' own is) under
    env's variables, COLORTERM as given."""
    colours = f"COLORTERM={colorterm}" if colorterm else "-u COLORTERM"
    return (f"env {colours} LC_ALL=C.UTF-8 {env} {shlex.quote(player)} "
            f"{' '.join(map(shlex.quote, args))}")


# Each depth's colours as the cells name them; 0 is no colours, shades.
KINDS = {24: "rgb", 256: "256", 16: "16", 0: "shade"}
SHADES = {False: " \u2591\u2592\u2593\u2588", True: " .:+#"}


def expected_cells(seed, frames, columns, rows, look=(), colours=24, ascii=False):
    out = subprocess.run([ARGS.cells, "--seed", str(seed), "--frames", str(frames),
                          "--columns", str(columns), "--rows", str(rows),
                          "--colours", str(colours), *(["--ascii"] if ascii else []), *look],
                         check=True, capture_output=True, text=True, timeout=60).stdout
    kind = KINDS[colours]
    return [[tuple((kind, int(v)) for v in cell.split(",")) for cell in line.split(" ")]
            for line in out.splitlines()]


def shown_cells(pane, rows, colours=24, ascii=False):
    capture = SERVER.capture(pane)
    if colours == 0:
        # Shade characters in the terminal's own colours: the characters alone.
        shades = SHADES[ascii]
        return [[(("shade", shades.find(c)),) * 2 if c in shades else ("text", c) for c in line]
                for line in tmux.text(capture).split("\n")[:rows]]
    return tmux.pixel_cells(capture)[:rows]


def differences(shown, expected):
    """Where the pane differs from the expected cells, at most a few."""
    found = []
    for y, row in enumerate(expected):
        got = shown[y] if y < len(shown) else []
        for x, cell in enumerate(row):
            seen = got[x] if x < len(got) else None
            if seen != cell:
                found.append(f"({x},{y}) shows {seen}, not {cell}")
                if len(found) == 4:
                    return found
    return found


def wait_paused_and_shown(stats_path):
    """The stats once the player is paused with its last frame sent whole."""
    return harness.poll(lambda: tmux.read_stats(stats_path),
                        lambda s: s.get("paused") == 1 and s.get("pending") == 0
                        and s.get("shown") == s.get("steps"),
                        "the paused player's frame sent")


def expect_pane_shows(case, pane, stats_path, seed, look=(), colours=24, ascii=False):
    """Waits until the pane shows exactly the frame the paused player last
    sent (tmux may still be reading it); fails with the differences."""
    stats = wait_paused_and_shown(stats_path)
    expected = expected_cells(seed, stats["shown"], stats["columns"], stats["rows"], look, colours,
                              ascii)
    last = []

    def probe():
        nonlocal last
        last = differences(shown_cells(pane, stats["rows"], colours, ascii), expected)
        return last

    try:
        harness.poll(probe, lambda d: not d, "the pane shows the frame", deadline=20)
    except AssertionError:
        case.fail(f"frame {stats['shown']} at {stats['columns']}x{stats['rows']}: "
                  + "; ".join(last))
    return expected


def recording_script(folder, title, command, suspend=False, then="fg >/dev/null"):
    """The shell command of a window that records the terminal (stty -g,
    the screen, tmux's modes, the flags of the descriptions it shares)
    before and after command into folder, then its exit status, then
    "done"; with suspend, also after the command stops, before `then`
    (fg)."""
    record = ('rec() { stty -g > "$1.stty"; tmux capture-pane -p -e -t "$TMUX_PANE" > "$1.screen"; '
              f'tmux display-message -p -t "$TMUX_PANE" {shlex.quote(tmux.MODES)} > "$1.modes"; '
              'grep flags /proc/self/fdinfo/0 > "$1.flags"; }')
    run = (f"{command}\nrec suspended\necho > suspended.done\n{then}\n" if suspend
           else f"{command}\n")
    text = (f"trap : INT\nulimit -c 0\nexec 2>{folder}/err\ncd {folder}\n{record}\n"
            f"printf '%s\\n' {shlex.quote(title)} 'and a second line'\nrec before\n"
            f"{run}echo $? > status\nrec after\necho > done\nexec sleep 1000000\n")
    path = os.path.join(folder, "run.sh")
    with open(path, "w") as f:
        f.write(text)
    # Ctrl-Z needs job control, an interactive shell: it stops the
    # player alone, and fg gives it the terminal again. Otherwise a
    # plain one, as an interactive one writes a line of its own after
    # a program Ctrl-C ended; the trap keeps Ctrl-C for the player.
    return f"bash --norc --noprofile {'-i ' if suspend else ''}{path}"


def read(folder, name):
    with open(os.path.join(folder, name)) as f:
        return f.read()


def expect_put_back(case, folder, stages=("after",)):
    """The recorded terminal after each stage is as it was before."""
    for stage in stages:
        for kind in ("stty", "screen", "modes", "flags"):
            case.assertEqual(read(folder, f"{stage}.{kind}"), read(folder, f"before.{kind}"),
                             f"{stage}.{kind}")


class PaneShowsTheFire(unittest.TestCase):
    """The half blocks in the palette's colours where the fire burns, black
    above it, exactly the cells of the frame on the screen."""

    # name, columns, rows, COLORTERM, options, keys before the pause, the
    # look the shown frame has, colours (0: none), and the environment
    CASES = [
        ("24-bit", 80, 24, "truecolor", [], [], [], 24),
        ("256 colours", 100, 30, None, [], [], [], 256),
        ("smooth, blue gas by its key", 120, 40, "24bit", ["--smooth"], ["p"],
         ["--smooth=1", "--palette=blue-gas"], 24),
        ("square cells, violet", 200, 60, "truecolor", ["--square-cells", "--palette", "violet"],
         [], ["--square-cells=1", "--palette=violet"], 24),
        ("16 colours, TERM=xterm", 80, 24, None, [], [], [], 16, "TERM=xterm"),
        ("16 colours, TERM=linux, green", 90, 30, None, ["--palette", "green"], [],
         ["--palette=green"], 16, "TERM=linux"),
        ("NO_COLOR: shades", 80, 24, "truecolor", [], [], [], 0, "NO_COLOR=1"),
        ("a locale of ASCII alone, 256 colours", 80, 24, None, [], [], [], 256,
         "LC_ALL=C LANG=C"),
        ("a locale of ASCII alone, NO_COLOR", 80, 24, None, [], [], [], 0,
         "LC_ALL=C NO_COLOR=1"),
    ]

    def test_pane_shows_the_frame(self):
        started = []
        for n, (name, columns, rows, colorterm, options, keys, look, colours, *env) in enumerate(
                self.CASES):
            stats = os.path.join(case_dir(name), "stats")
            seed = 100 + n
            env = env[0] if env else ""
            pane = SERVER.window(f"picture-{n}", player_command(
                ARGS.player, ["--seed", str(seed), "--stats", stats, *options], colorterm, env),
                columns, rows)
            started.append((name, pane, stats, seed, keys, look, colours, rows, "LC_ALL=C" in env))
        for name, pane, stats, seed, keys, look, colours, rows, ascii in started:
            with self.subTest(name):
                # Once the flames have risen.
                harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= 90,
                             f"{name}: 90 steps")
                for key in keys:
                    SERVER.send(pane, key)
                SERVER.send(pane, "Space")
                expected = expect_pane_shows(self, pane, stats, seed, look, colours, ascii)
                text = SERVER.capture(pane)
                # The colours in the form the depth writes them, and no other.
                forms = {24: r"[34]8;2;", 256: r"[34]8;5;", 16: r"\x1b\[(3[0-7]|9[0-7]|4[0-7]|10[0-7])m"}
                for depth, form in forms.items():
                    if depth == colours:
                        self.assertRegex(text, form)
                    else:
                        self.assertNotRegex(text, form)
                if ascii:
                    self.assertTrue(all(ord(c) < 128 for c in text), "ASCII alone")
                cells = [cell for row in expected for cell in row]
                if colours == 0 or ascii:
                    self.assertGreater(len(set(cells)), 3, "the fire in several shades or colours")
                else:
                    self.assertGreater(sum(1 for top, bottom in cells if top != bottom),
                                       len(cells) // (20 if colours == 16 else 10),
                                       "half blocks of two colours")
                self.assertNotEqual(expected[-1][len(expected[-1]) // 2][1][1], 0,
                                    "the fire burns along the bottom")
                if "--square-cells=1" in look:
                    # 200 columns: 100 pixel rows of fire, the rows above black.
                    black = ("rgb", 0)
                    for row in expected[:rows - 50]:
                        self.assertEqual(set(row), {(black, black)})
                SERVER.send(pane, "q")


class Endings(unittest.TestCase):
    """Each way out leaves the terminal's modes (stty -g), its main screen,
    the cursor and tmux's view of the pane's modes as they were before."""

    # name, how it ends, the exit status its shell sees, options, and
    # where given: the message it ends with ("err"), a shell line before it
    # ("before"), a wrapper it runs in ("as")
    CASES = [
        ("q", "q", 0, []),
        ("Esc", "Escape", 0, []),
        ("Ctrl-C", "C-c", 128 + signal.SIGINT, []),
        ("SIGTERM", signal.SIGTERM, 128 + signal.SIGTERM, []),
        ("SIGHUP", signal.SIGHUP, 128 + signal.SIGHUP, []),
        ("SIGQUIT", signal.SIGQUIT, 128 + signal.SIGQUIT, []),
        ("Ctrl-Z, fg, q", "suspend", 0, []),
        ("the last of --frames", None, 0, ["--frames", "40"]),
        ("a write error", "write error", 1, []),
        ("paused, with the help shown, q", "help", 0, []),
        ("with the frame rate shown, q", "rate", 0, ["--fps"]),
        ("the rate at Speed 25, then paused, q", "rate 25", 0, ["--fps", "--speed", "25"]),
        ("Ctrl-Z, then kill %1", "suspend kill", 128 + signal.SIGTERM, []),
        ("SIGSTOP, bg, fg, q", "stop bg", 0, []),
        ("Ctrl-S, then q", "flow", 0, []),
        ("Esc with a key at once", "esc key", 0, []),
        ("a terminal too large to draw", None, 1, [],
         {"before": "stty rows 65535 cols 65535",
          "err": "cindrel-term: the terminal is too large to draw: 65535 x 65535 cells"}),
        ("checksums to a full device", None, 1, ["--checksum", "/dev/full"],
         {"err": "cindrel-term: cannot write the checksums to '/dev/full': No space left on device"}),
        ("stats to a missing folder", None, 1, ["--stats", "/nonexistent-cindrel/stats"],
         {"err": "cindrel-term: cannot write the stats to '/nonexistent-cindrel/stats': "
                 "No such file or directory"}),
        ("a terminal reached only through the inherited descriptors, q", "q", 0, [],
         {"as": "other user"}),
        ("--saver, a key", "x", 0, ["--saver"]),
        ("--saver, a click", "click", 0, ["--saver"]),
        ("--saver, the wheel", "wheel", 0, ["--saver"]),
        ("--saver, Ctrl-C", "C-c", 0, ["--saver"]),
        ("--saver, SIGTERM", signal.SIGTERM, 0, ["--saver"]),
        ("--saver, SIGHUP", signal.SIGHUP, 0, ["--saver"]),
        ("--saver, a resize to nothing", "nothing", 0, ["--saver"]),
    ]

    # The mouse's reports as a terminal sends them (SGR form): a click of
    # the first button, the wheel turned up.
    MOUSE = {"click": "\x1b[<0;10;5M", "wheel": "\x1b[<64;10;5M"}

    def test_each_ending_puts_the_terminal_back(self):
        started = []
        for n, (name, how, status, options, *extra) in enumerate(self.CASES):
            extra = extra[0] if extra else {}
            folder = case_dir(f"ending-{n}")
            player = ARGS.write_fails if how == "write error" else ARGS.player
            command = player_command(player, ["--seed", str(n), "--stats", f"{folder}/stats",
                                              *options])
            if extra.get("as") == "other user":
                if os.geteuid() != 0:
                    started.append((name, None, status, folder, None, extra))
                    continue
                # A user who cannot open the pane's terminal (root's, mode
                # 620), with its descriptors: as after su or sudo -u.
                os.chmod(WORK.name, 0o755)
                os.chmod(folder, 0o777)
                command = f"setpriv --reuid=65534 --regid=65534 --clear-groups {command}"
            if "before" in extra:
                command = f"{extra['before']}\n{command}"
            suspend = how in ("suspend", "suspend kill", "stop bg")
            # kill %+ (the stopped job; the recording's commands take the
            # numbers before it), then its status once it is gone: wait
            # may first answer for the job as still stopped. bg: continued
            # in the background, it must stop itself until fg (jobs in the
            # shell itself: a pipeline's copy of the table is not renewed).
            then = {"suspend kill": 'job=$(jobs -p %+)\nkill %+\n'
                                    'while kill -0 "$job" 2>/dev/null; do wait "$job"; s=$?; done\n'
                                    '(exit $s)',
                    "stop bg": 'bg >/dev/null\n'
                               'until jobs -l %+ > job; grep -q "Stopped (tty output)" job; do sleep 0.05; done\n'
                               'fg >/dev/null'}.get(how, "fg >/dev/null")
            pane = SERVER.window(f"ending-{n}", recording_script(folder, f"before: {name}", command,
                                                            suspend, then), 70, 20)
            started.append((name, how, status, folder, pane, extra))
        for name, how, status, folder, pane, extra in started:
            with self.subTest(name):
                if pane is None:
                    self.skipTest("only root can run the player as another user")
                stats = os.path.join(folder, "stats")
                if how not in (None, "write error"):
                    harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= 5,
                                 f"{name}: running")
                    self.assertEqual(SERVER.display(pane, "#{alternate_on} #{cursor_flag}"), "1 0")
                    # The mouse's clicks and wheel reported while it runs.
                    self.assertEqual(SERVER.display(pane, "#{mouse_standard_flag} #{mouse_sgr_flag}"),
                                     "1 1")
                if how == "stop bg":
                    # Stopped where it stands, the terminal still its own.
                    os.kill(tmux.children(SERVER.pane_pid(pane), "cindrel-term")[0], signal.SIGSTOP)
                    harness.poll(lambda: os.path.exists(os.path.join(folder, "suspended.done")),
                                 bool, f"{name}: stopped")
                    harness.poll(lambda: SERVER.display(pane, "#{alternate_on}"), lambda v: v == "1",
                                 f"{name}: back after fg")
                    shown = tmux.read_stats(stats)["shown"]
                    harness.poll(lambda: tmux.read_stats(stats),
                                 lambda s: s.get("shown", 0) >= shown + 30, f"{name}: drawing again")
                    SERVER.send(pane, "q")
                elif how == "suspend kill":
                    # Continued in the background to take its signal, it
                    # ends on it rather than stopping again on the terminal.
                    SERVER.send(pane, "C-z")
                elif how == "flow":
                    # Ctrl-S is a key: the presents go on reaching the terminal.
                    SERVER.send(pane, "C-s")
                    shown = tmux.read_stats(stats)["shown"]
                    harness.poll(lambda: tmux.read_stats(stats),
                                 lambda s: s.get("shown", 0) >= shown + 30,
                                 f"{name}: presents after Ctrl-S")
                    SERVER.send(pane, "q")
                elif how == "esc key":
                    # Esc and a key in one read: Esc, not an Alt and key
                    # that drops both.
                    SERVER.send(pane, "-l", "\x1bx")
                elif how in self.MOUSE:
                    SERVER.send(pane, "-l", self.MOUSE[how])
                elif how == "nothing":
                    tty = SERVER.display(pane, "#{pane_tty}")
                    subprocess.run(["stty", "-F", tty, "rows", "0", "cols", "0"], check=True,
                                   timeout=60)
                elif how == "suspend":
                    SERVER.send(pane, "C-z")
                    harness.poll(lambda: os.path.exists(os.path.join(folder, "suspended.done")),
                                 bool, f"{name}: suspended")
                    # fg: the alternate screen again, and the fire redrawn.
                    harness.poll(lambda: SERVER.display(pane, "#{alternate_on}"), lambda v: v == "1",
                                 f"{name}: back after fg")
                    harness.poll(lambda: SERVER.capture(pane), lambda t: "\u2580" in t,
                                 f"{name}: the fire redrawn")
                    SERVER.send(pane, "q")
                elif how == "help":
                    # Every setting's label and value, as the table has them.
                    SERVER.send(pane, "Space")
                    SERVER.send(pane, "?")
                    labels = [f"{row.label}: " for row in settings_table.load(ARGS.table)]
                    harness.poll(lambda: tmux.text(SERVER.capture(pane)),
                                 lambda t: "Cindrel: keys" in t and all(l in t for l in labels)
                                 and "Palette: Fire" in t and "Speed: 60" in t
                                 and "up down" in t and "right left" in t,
                                 f"{name}: the keys shown")
                    SERVER.send(pane, "q")
                elif how == "rate 25":
                    # The fire's steps a second, not the player's redraws:
                    # none while paused.
                    harness.poll(lambda: tmux.text(SERVER.capture(pane)),
                                 lambda t: " 25 FPS" in t, f"{name}: 25 FPS")
                    SERVER.send(pane, "Space")
                    harness.poll(lambda: tmux.text(SERVER.capture(pane)),
                                 lambda t: " 0 FPS" in t, f"{name}: 0 FPS while paused")
                    SERVER.send(pane, "q")
                elif how == "rate":
                    harness.poll(lambda: tmux.text(SERVER.capture(pane)),
                                 lambda t: re.search(r" [1-9][0-9]* FPS", t), f"{name}: the rate")
                    SERVER.send(pane, "q")
                elif isinstance(how, str) and how not in ("write error", "suspend kill", "esc key",
                                                          "stop bg"):
                    SERVER.send(pane, how)
                elif isinstance(how, int):
                    pid = harness.poll(lambda: tmux.children(SERVER.pane_pid(pane), "cindrel-term"),
                                       bool, f"{name}: the player's process")[0]
                    os.kill(pid, how)
                harness.poll(lambda: os.path.exists(os.path.join(folder, "done")), bool,
                             f"{name}: ended")
                self.assertEqual(int(read(folder, "status")), status)
                expect_put_back(self, folder, (["suspended"] if how in ("suspend", "suspend kill")
                                               else []) + ["after"])
                self.assertIn(f"before: {name}", read(folder, "before.screen"))
                err = read(folder, "err")
                if how == "write error":
                    self.assertIn("cindrel-term: cannot write to the terminal: Input/output error", err)
                elif "err" in extra:
                    self.assertIn(extra["err"], err)
                else:
                    self.assertNotIn("cindrel-term:", err)

    def test_a_closed_pane_ends_it(self):
        folder = case_dir("closed")
        pane = SERVER.window("closed", player_command(ARGS.player, ["--stats", f"{folder}/stats"]),
                             60, 20)
        harness.poll(lambda: tmux.read_stats(f"{folder}/stats"), lambda s: s.get("steps", 0) >= 5,
                     "running")
        pid = tmux.children(SERVER.pane_pid(pane), "cindrel-term") or [SERVER.pane_pid(pane)]
        SERVER.kill_pane(pane)
        harness.poll(lambda: os.path.exists(f"/proc/{pid[0]}"), lambda alive: not alive,
                     "the player gone with its pane")


class Keys(unittest.TestCase):
    """Each key changes its setting as the table allows: choices go round,
    numbers stop at their ends, switches toggle; the arrows move the flame
    height and the speed."""

    def test_keys_change_the_look(self):
        rows = {row.option: row for row in settings_table.load(ARGS.table)}
        folder = case_dir("keys")
        stats = os.path.join(folder, "stats")
        pane = SERVER.window("keys", player_command(ARGS.player, ["--stats", stats]), 80, 24)
        look = {option: row.default for option, row in rows.items()}
        harness.poll(lambda: tmux.read_stats(stats), lambda s: all(s.get(k) == v for k, v in look.items()),
                     "the defaults")
        palettes = rows["palette"].highest + 1
        height, speed = rows["flame-height"], rows["speed"]
        steps = [
            (["p"], {"palette": 1 % palettes}),
            (["P", "P"], {"palette": palettes - 1}),
            (["-"] * 6, {"flame-height": height.lowest}),
            (["+", "Up"], {"flame-height": height.lowest + 2}),
            (["Down"], {"flame-height": height.lowest + 1}),
            ([">", "Right"], {"speed": min(speed.default + 20, speed.highest)}),
            (["<"] * 30, {"speed": speed.lowest}),
            (["Left"], {"speed": speed.lowest}),
            ([">"] * 30, {"speed": speed.highest}),
            (["s", "c", "a", "f"], {"smooth": 1, "square-cells": 1, "fast": 1, "fps": 1}),
            (["s", "c", "a", "f"], {"smooth": 0, "square-cells": 0, "fast": 0, "fps": 0}),
            # The wheel, reported as the player asks, moves nothing (as
            # arrows it would move the flame height).
            ([("-l", "\x1b[<64;10;5M"), ("-l", "\x1b[<64;10;5M"), "+"],
             {"flame-height": height.lowest + 2}),
        ]
        for keys, change in steps:
            with self.subTest(keys):
                look.update(change)
                for key in keys:
                    SERVER.send(pane, *(key if isinstance(key, tuple) else (key,)))
                harness.poll(lambda: tmux.read_stats(stats),
                             lambda s: all(s.get(k) == v for k, v in look.items()),
                             f"the look after {keys}")
        SERVER.send(pane, "q")


class Resizes(unittest.TestCase):
    """The picture follows each new size at once, paused or not."""

    SIZES = [(120, 40), (40, 12), (200, 60), (7, 3), (1, 1), (81, 25)]

    def test_picture_follows_the_size(self):
        folder = case_dir("resizes")
        stats = os.path.join(folder, "stats")
        seed = 77
        pane = SERVER.window("resizes", player_command(
            ARGS.player, ["--seed", str(seed), "--stats", stats, "--square-cells"]), 80, 24)
        harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= 30, "running")
        SERVER.send(pane, "Space")
        for columns, rows in self.SIZES:
            with self.subTest(f"{columns}x{rows}"):
                SERVER.resize(pane, columns, rows)
                harness.poll(lambda: tmux.read_stats(stats),
                             lambda s: (s.get("columns"), s.get("rows")) == (columns, rows),
                             f"the player at {columns}x{rows}")
                expect_pane_shows(self, pane, stats, seed, ["--square-cells=1"])
        # Running, the next size too.
        SERVER.send(pane, "Space")
        SERVER.resize(pane, 90, 30)
        harness.poll(lambda: tmux.read_stats(stats), lambda s: (s.get("columns"), s.get("rows")) == (90, 30),
                     "the running player at 90x30")
        SERVER.send(pane, "Space")
        expect_pane_shows(self, pane, stats, seed, ["--square-cells=1"])
        SERVER.send(pane, "q")


class FramesAsFirerender(unittest.TestCase):
    """--checksum writes, step by step, the lines firerender prints for the
    same seed: the look changes the picture, never the fire."""

    CASES = [
        ("the defaults", []),
        ("violet, smooth, square cells, 240 a second", ["--palette", "violet", "--smooth",
                                                         "--square-cells", "--speed", "240"]),
        ("as fast as possible, 256 colours", ["--fast"]),
    ]
    SEED, FRAMES = 4242, 150

    def test_checksums_equal_firerender(self):
        reference = subprocess.run([ARGS.firerender, "--seed", str(self.SEED), "--frames",
                                    str(self.FRAMES), "--checksum"], check=True,
                                   capture_output=True, text=True, timeout=60).stdout
        self.assertEqual(len(reference.splitlines()), self.FRAMES)
        started = []
        for n, (name, options) in enumerate(self.CASES):
            folder = case_dir(f"frames-{n}")
            sums = os.path.join(folder, "sums")
            args = ["--seed", str(self.SEED), "--frames", str(self.FRAMES), "--checksum", sums,
                    "--stats", f"{folder}/stats", *options]
            SERVER.window(f"frames-{n}", player_command(ARGS.player, args,
                                                        None if "--fast" in options else "truecolor")
                          + f"; echo $? > {folder}/status; sleep 1000000", 80, 24)
            started.append((name, folder, sums))
        for name, folder, sums in started:
            with self.subTest(name):
                harness.poll(lambda: os.path.exists(f"{folder}/status"), bool, f"{name}: ended")
                with open(f"{folder}/status") as f:
                    self.assertEqual(f.read().strip(), "0")
                with open(sums) as f:
                    self.assertEqual(f.read(), reference)
                self.assertEqual(tmux.read_stats(f"{folder}/stats")["shown"], self.FRAMES)


class StalledTerminal(unittest.TestCase):
    """A terminal that stops reading (the tmux server stopped, as a slow
    link would) does not stop the fire: its steps go on at their speed,
    the presents it cannot take are dropped, and once it reads again the
    screen is whole. Ended while the terminal reads nothing, it still ends,
    and the terminal is as before once it reads again."""

    def stall(self, server, stats):
        """Stops the server until the player has a present waiting and
        has stepped a second on; returns the stats at both times. The
        caller continues the server."""
        os.kill(server, signal.SIGSTOP)
        before = harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("pending") == 1,
                              "a present waiting for the stopped terminal")
        during = harness.poll(lambda: tmux.read_stats(stats),
                              lambda s: s.get("steps", 0) >= before["steps"] + 60,
                              "steps while the terminal is stopped")
        return before, during

    def test_steps_go_on_and_the_screen_catches_up(self):
        folder = case_dir("stalled")
        stats = os.path.join(folder, "stats")
        seed = 5
        command = player_command(ARGS.player, ["--seed", str(seed), "--stats", stats,
                                               "--speed", "60"])
        pane = SERVER.window("stalled", recording_script(folder, "before: stalled", command),
                             200, 60)
        harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= 30, "running")
        pid = tmux.children(SERVER.pane_pid(pane), "cindrel-term")[0]
        server = SERVER.pid()
        try:
            before, during = self.stall(server, stats)
        finally:
            os.kill(server, signal.SIGCONT)
        self.assertGreater(during["dropped"], before["dropped"])
        self.assertLess(during["shown"], during["steps"])
        SERVER.send(pane, "Space")
        expect_pane_shows(self, pane, stats, seed)
        SERVER.send(pane, "Space")
        try:
            self.stall(server, stats)
            os.kill(pid, signal.SIGTERM)
            harness.poll(lambda: os.path.exists(f"/proc/{pid}"), lambda alive: not alive,
                         "the player ended on a stopped terminal")
        finally:
            os.kill(server, signal.SIGCONT)
        harness.poll(lambda: os.path.exists(os.path.join(folder, "done")), bool, "recorded")
        self.assertEqual(int(read(folder, "status")), 128 + signal.SIGTERM)
        expect_put_back(self, folder)


class LockedTmux(unittest.TestCase):
    """README's tmux lines make the player tmux's screen saver: a tmux of
    its own whose client runs in a pane of the tests' server, locked by
    lock-session and by lock-after-time, each lock ended by a key or a
    click, the client's session back and the saver's exit code 0."""

    def readme_lines(self):
        with open(ARGS.readme) as f:
            lines = [l.strip() for l in f if l.strip().startswith("set -g lock-")]
        self.assertEqual([l.split()[2] for l in lines], ["lock-command", "lock-after-time"])
        return lines

    def test_lock_session_and_lock_after_time(self):
        folder = case_dir("locked")
        status = os.path.join(folder, "status")
        # The README's lines, the player as built, its exit code recorded.
        config = "\n".join(self.readme_lines()).replace(
            "'cindrel-term --saver'",
            shlex.quote(f"env LC_ALL=C.UTF-8 {shlex.quote(ARGS.player)} --saver; "
                        f"echo $? >> {shlex.quote(status)}")) + "\n"
        with open(os.path.join(folder, "tmux.conf"), "w") as f:
            f.write(config)
        inner = tmux.Server.__new__(tmux.Server)
        inner.name = f"cindrel-term-locked-{os.getpid()}"
        inner.environment = SERVER.environment
        client = (f"env COLORTERM=truecolor tmux -L {inner.name} -f {folder}/tmux.conf "
                  f"new-session -s main 'printf \"the locked session\\n\"; exec sleep 1000000'")
        pane = SERVER.window("locked", client, 80, 24)
        try:
            harness.poll(lambda: tmux.text(SERVER.capture(pane)), lambda t: "the locked session" in t,
                         "the inner session shown")
            for n, (lock, end) in enumerate([("lock-session", "x"),
                                             ("lock-after-time", "\x1b[<0;10;5M")]):
                with self.subTest(lock):
                    if lock == "lock-session":
                        inner.run("lock-session", "-t", "main")
                    else:
                        # Its timer is set afresh by the next key.
                        inner.run("set", "-g", "lock-after-time", "1")
                        SERVER.send(pane, "a")
                    harness.poll(lambda: tmux.text(SERVER.capture(pane)), lambda t: "\u2580" in t,
                                 f"{lock}: the fire")
                    if lock == "lock-after-time":
                        inner.run("set", "-g", "lock-after-time", "0")
                    SERVER.send(pane, "-l", end)
                    harness.poll(lambda: tmux.text(SERVER.capture(pane)),
                                 lambda t: "the locked session" in t and "\u2580" not in t,
                                 f"{lock}: the session back")
                    harness.poll(lambda: os.path.exists(status) and read(folder, "status").count("\n"),
                                 lambda count: count == n + 1, f"{lock}: the saver's exit code")
                    self.assertEqual(read(folder, "status").split()[n], "0")
        finally:
            inner.close()


class DirectColourQuery(unittest.TestCase):
    """Where COLORTERM says nothing, a terminal that answers that it keeps
    a 24-bit colour gets 24-bit colour: the real xterm, on a virtual
    display. (tmux answers nothing, and gets 256: PaneShowsTheFire.)"""

    def test_xterm_answers(self):
        folder = case_dir("xterm")
        for term in ("xterm-256color", "xterm"):
            with self.subTest(term):
                stats = os.path.join(folder, f"{term}.stats")
                command = (f"env -u COLORTERM TERM={term} LC_ALL=C.UTF-8 "
                           f"{shlex.quote(ARGS.player)} --frames 60 --stats {shlex.quote(stats)}")
                subprocess.run(["xvfb-run", "-a", "xterm", "-geometry", "80x24", "-e", "sh", "-c",
                                command], check=True, timeout=120, capture_output=True)
                shown = tmux.read_stats(stats)
                self.assertEqual((shown.get("shown"), shown.get("colours")), (60, 24))


class CommandLine(unittest.TestCase):
    """The options are the settings table's; a bad one is refused before the
    terminal is touched; output that is no terminal is refused plainly."""

    def run_player(self, *args):
        return subprocess.run([ARGS.player, *args], capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL)

    def test_help_is_the_table(self):
        result = self.run_player("--help")
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.splitlines()
        self.assertEqual([l for l in lines if len(l) > 79], [], "lines past 79 columns")
        for row in settings_table.load(ARGS.table):
            first = next((n for n, l in enumerate(lines) if l.strip().startswith(f"--{row.option}")),
                         None)
            self.assertIsNotNone(first, row.option)
            # The row's text, its wrapped lines joined.
            end = first + 1
            while end < len(lines) and lines[end].startswith("   ") and not lines[end].strip().startswith("-"):
                end += 1
            line = " ".join(l.strip() for l in lines[first:end])
            self.assertIn(row.help, line)
            if row.kind == "number":
                self.assertIn(f"{row.lowest}..{row.highest} (default: {row.default})", line)
            if row.kind == "choice":
                self.assertIn(", ".join(row.keys), line)

    def test_bad_options_are_refused(self):
        rows = {row.option: row for row in settings_table.load(ARGS.table)}
        speed, height = rows["speed"], rows["flame-height"]
        for args in (["--speed", str(speed.lowest - 1)], ["--speed", str(speed.highest + 1)],
                     ["--flame-height", str(height.highest + 1)], ["--palette", "red"],
                     ["--smooth=2"], ["--speed"], ["--seed", "-1"], ["--frames", "x"],
                     ["--bogus"], ["--seed", "1", "--seed", "x"], ["--checksum"], ["--help=1"]):
            with self.subTest(args):
                result = self.run_player(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("cindrel-term: "), result.stderr)
                self.assertIn("usage: cindrel-term", result.stderr)

    def test_a_terminal_that_cannot_move_its_cursor_is_refused(self):
        started = []
        for n, env in enumerate(["TERM=dumb", "TERM=unknown", "TERM=", "-u TERM"]):
            folder = case_dir(f"refused-{n}")
            SERVER.window(f"refused-{n}", f"env {env} {shlex.quote(ARGS.player)} --frames 3 "
                                          f"2> {folder}/err; echo $? > {folder}/status; "
                                          "sleep 1000000", 80, 24)
            started.append((env, folder))
        for env, folder in started:
            with self.subTest(env):
                harness.poll(lambda: os.path.exists(f"{folder}/status"), bool, f"{env}: ended")
                self.assertEqual(read(folder, "status").strip(), "1")
                self.assertTrue(read(folder, "err").startswith("cindrel-term: "), read(folder, "err"))
                self.assertIn("cannot move its cursor", read(folder, "err"))

    def test_output_that_is_no_terminal(self):
        result = self.run_player("--frames", "3")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("not a terminal", result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--player", "--cells", "--write-fails", "--firerender", "--table", "--readme"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("player", "cells", "write_fails", "firerender", "table", "readme"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    started = time.monotonic()
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    print(f"term_test: {time.monotonic() - started:.1f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
