"""cindrel-term in tmux, a real terminal: what its pane shows against the
cells the fire must give (term_cells), the ways it ends with the
terminal's modes, screen and cursor as before, resizes, its frames against
firerender's, and a terminal that stops reading. One tmux server serves
every case, each case in a window of its own; the cases of a table run in
their windows side by side.

usage: term_test.py --player cindrel-term --cells term_cells
                    --write-fails cindrel-term-write-fails --firerender firerender
                    --table settings_table [unittest options]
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


def player_command(player, args, colorterm="truecolor"):
    env = f"COLORTERM={colorterm}" if colorterm else "-u COLORTERM"
    return f"env {env} {shlex.quote(player)} {' '.join(map(shlex.quote, args))}"


def expected_cells(seed, frames, columns, rows, look=(), colours=24):
    out = subprocess.run([ARGS.cells, "--seed", str(seed), "--frames", str(frames),
                          "--columns", str(columns), "--rows", str(rows),
                          "--colours", str(colours), *look],
                         check=True, capture_output=True, text=True, timeout=60).stdout
    kind = "rgb" if colours == 24 else "256"
    return [[tuple((kind, int(v)) for v in cell.split(",")) for cell in line.split(" ")]
            for line in out.splitlines()]


def shown_cells(pane, rows):
    return tmux.pixel_cells(SERVER.capture(pane))[:rows]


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


def expect_pane_shows(case, pane, stats_path, seed, look=(), colours=24):
    """Waits until the pane shows exactly the frame the paused player last
    sent (tmux may still be reading it); fails with the differences."""
    stats = wait_paused_and_shown(stats_path)
    expected = expected_cells(seed, stats["shown"], stats["columns"], stats["rows"], look, colours)
    last = []

    def probe():
        nonlocal last
        last = differences(shown_cells(pane, stats["rows"]), expected)
        return last

    try:
        harness.poll(probe, lambda d: not d, "the pane shows the frame", deadline=20)
    except AssertionError:
        case.fail(f"frame {stats['shown']} at {stats['columns']}x{stats['rows']}: "
                  + "; ".join(last))
    return expected


def recording_script(folder, title, command, suspend=False):
    """The shell command of a window that records the terminal (stty -g,
    the screen, tmux's modes) before and after command into folder, then
    its exit status, then "done"; with suspend, also after the command
    stops, before fg."""
    record = ('rec() { stty -g > "$1.stty"; tmux capture-pane -p -e -t "$TMUX_PANE" > "$1.screen"; '
              f'tmux display-message -p -t "$TMUX_PANE" {shlex.quote(tmux.MODES)} > "$1.modes"; }}')
    run = f"{command}\nrec suspended\necho > suspended.done\nfg >/dev/null\n" if suspend else f"{command}\n"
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
        for kind in ("stty", "screen", "modes"):
            case.assertEqual(read(folder, f"{stage}.{kind}"), read(folder, f"before.{kind}"),
                             f"{stage}.{kind}")


class PaneShowsTheFire(unittest.TestCase):
    """The half blocks in the palette's colours where the fire burns, black
    above it, exactly the cells of the frame on the screen."""

    # name, columns, rows, COLORTERM, options, keys before the pause, the
    # look the shown frame has, colours
    CASES = [
        ("24-bit", 80, 24, "truecolor", [], [], [], 24),
        ("256 colours", 100, 30, None, [], [], [], 256),
        ("smooth, blue gas by its key", 120, 40, "24bit", ["--smooth"], ["p"],
         ["--smooth=1", "--palette=blue-gas"], 24),
        ("square cells, violet", 200, 60, "truecolor", ["--square-cells", "--palette", "violet"],
         [], ["--square-cells=1", "--palette=violet"], 24),
    ]

    def test_pane_shows_the_frame(self):
        started = []
        for n, (name, columns, rows, colorterm, options, keys, look, colours) in enumerate(self.CASES):
            stats = os.path.join(case_dir(name), "stats")
            seed = 100 + n
            pane = SERVER.window(f"picture-{n}", player_command(
                ARGS.player, ["--seed", str(seed), "--stats", stats, *options], colorterm),
                columns, rows)
            started.append((name, pane, stats, seed, keys, look, colours, rows))
        for name, pane, stats, seed, keys, look, colours, rows in started:
            with self.subTest(name):
                # Once the flames have risen.
                harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= 90,
                             f"{name}: 90 steps")
                for key in keys:
                    SERVER.send(pane, key)
                SERVER.send(pane, "Space")
                expected = expect_pane_shows(self, pane, stats, seed, look, colours)
                text = SERVER.capture(pane)
                # The colours in the form the depth writes them.
                self.assertIn("38;2;" if colours == 24 else "38;5;", text)
                self.assertNotIn("38;5;" if colours == 24 else "38;2;", text)
                cells = [cell for row in expected for cell in row]
                self.assertGreater(sum(1 for top, bottom in cells if top != bottom),
                                   len(cells) // 10, "half blocks of two colours")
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

    # name, how it ends, the exit status its shell sees, options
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
    ]

    def test_each_ending_puts_the_terminal_back(self):
        started = []
        for n, (name, how, status, options) in enumerate(self.CASES):
            folder = case_dir(f"ending-{n}")
            player = ARGS.write_fails if how == "write error" else ARGS.player
            command = player_command(player, ["--seed", str(n), "--stats", f"{folder}/stats",
                                              *options])
            pane = SERVER.window(f"ending-{n}", recording_script(folder, f"before: {name}", command,
                                                            how == "suspend"), 70, 20)
            started.append((name, how, status, folder, pane))
        for name, how, status, folder, pane in started:
            with self.subTest(name):
                stats = os.path.join(folder, "stats")
                if how not in (None, "write error"):
                    harness.poll(lambda: tmux.read_stats(stats), lambda s: s.get("steps", 0) >= 5,
                                 f"{name}: running")
                    self.assertEqual(SERVER.display(pane, "#{alternate_on} #{cursor_flag}"), "1 0")
                if how == "suspend":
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
                                 and "Palette: Fire" in t and "Speed: 60" in t,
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
                elif isinstance(how, str) and how != "write error":
                    SERVER.send(pane, how)
                elif isinstance(how, int):
                    pid = harness.poll(lambda: tmux.children(SERVER.pane_pid(pane), "cindrel-term"),
                                       bool, f"{name}: the player's process")[0]
                    os.kill(pid, how)
                harness.poll(lambda: os.path.exists(os.path.join(folder, "done")), bool,
                             f"{name}: ended")
                self.assertEqual(int(read(folder, "status")), status)
                expect_put_back(self, folder, (["suspended"] if how == "suspend" else []) + ["after"])
                self.assertIn(f"before: {name}", read(folder, "before.screen"))
                err = read(folder, "err")
                if how == "write error":
                    self.assertIn("cindrel-term: cannot write to the terminal: Input/output error", err)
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
        ]
        for keys, change in steps:
            with self.subTest(keys):
                look.update(change)
                for key in keys:
                    SERVER.send(pane, key)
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

    def test_output_that_is_no_terminal(self):
        result = self.run_player("--frames", "3")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("not a terminal", result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--player", "--cells", "--write-fails", "--firerender", "--table"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("player", "cells", "write_fails", "firerender", "table"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    started = time.monotonic()
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    print(f"term_test: {time.monotonic() - started:.1f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
