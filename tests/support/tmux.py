"""tmux as the terminal of the tests and benchmarks of terminal programs:
a server of one's own (`tmux -L NAME -f /dev/null`), a window per case,
what a pane shows read back with capture-pane -e, and the cells of that
text as the colours of the two pixels each shows in half blocks.

    server = tmux.Server("cindrel-test-1234")
    pane = server.window("name", "command ...", 80, 24)
    rows = tmux.pixel_cells(server.capture(pane))
    server.close()

Nothing here is configured through globals: the server's name and every
command are arguments.
"""
import os
import re
import subprocess

import harness

# What a pane's modes are, as tmux's formats give them: compared before and
# after a program to see that it put them back.
MODES = ("#{alternate_on} #{cursor_flag} #{cursor_x},#{cursor_y} #{insert_flag} "
         "#{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag} #{mouse_standard_flag} "
         "#{mouse_sgr_flag} #{wrap_flag} #{origin_flag} "
         "#{scroll_region_upper},#{scroll_region_lower}")


def read_stats(path):
    """What cindrel-term's --stats file says, name -> int; empty while it is
    missing or half written."""
    try:
        with open(path) as f:
            return {k: int(v) for k, v in (line.split() for line in f)}
    except (OSError, ValueError):
        return {}


def play_to_the_end(server, name, player, folder, frames):
    """player (cindrel-term with what goes before it on its command line:
    its environment) run in an 80 x 24 window of server for `frames` steps,
    its stats in folder, until it ends: (its exit code, its stats)."""
    done = os.path.join(folder, "status")
    server.window(name, f"{player} --frames {frames} --stats {folder}/stats; "
                        f"echo $? > {done}; sleep 1000000", 80, 24)

    def status():
        try:
            with open(done) as f:
                return f.read().strip()
        except OSError:
            return ""
    code = harness.poll(status, bool, f"{name}: the player ended")
    return int(code), read_stats(os.path.join(folder, "stats"))


class Server:
    """A tmux server of its own, kept up by a placeholder session, each
    case's window in a session beside it; terminal programs in it see no
    X display."""

    def __init__(self, name):
        self.name = name
        self.environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "TMUX")}
        self.run("new-session", "-d", "-s", "cases", "-x", "80", "-y", "24", "sleep 1000000")

    def run(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.name, "-f", "/dev/null", *args],
                                env=self.environment, capture_output=True, text=True, timeout=60)
        if check and result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def window(self, name, command, columns, rows):
        """A new window of columns x rows running command (through the
        shell), in a session of its own so that it has that size from its
        start; its pane's id."""
        return self.run("new-session", "-d", "-s", name, "-x", str(columns), "-y", str(rows),
                        "-P", "-F", "#{pane_id}", command).strip()

    def resize(self, pane, columns, rows):
        self.run("resize-window", "-t", pane, "-x", str(columns), "-y", str(rows))

    def capture(self, pane):
        """The pane's screen as text with its colours' escape sequences, the
        trailing spaces kept (a black cell is one)."""
        return self.run("capture-pane", "-p", "-e", "-N", "-t", pane)

    def display(self, pane, text):
        return self.run("display-message", "-p", "-t", pane, text).rstrip("\n")

    def send(self, pane, *keys):
        self.run("send-keys", "-t", pane, *keys)

    def kill_pane(self, pane):
        self.run("kill-pane", "-t", pane)

    def pane_pid(self, pane):
        return int(self.display(pane, "#{pane_pid}"))

    def pid(self):
        return int(self.run("display-message", "-p", "#{pid}").strip())

    def close(self):
        self.run("kill-server", check=False)


def children(pid, command):
    """The pids of pid's children whose command name is command."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name == command[:15]:
            found.append(int(entry))
    return found


# ---- the cells of a capture ---------------------------------------------------

_SEQUENCE = re.compile(r"\x1b\[([0-9;]*)m")

# The block characters as the colours of the upper and lower pixel: a
# space shows the background, the full block the foreground.
_HALVES = {"\u2580": ("fg", "bg"), "\u2584": ("bg", "fg"), "\u2588": ("fg", "fg"),
           " ": ("bg", "bg")}


def _colour(params, k):
    """The colour an SGR 38/48 starting at params[k] sets and where the
    next parameter is: ("rgb", 0xRRGGBB) or ("256", N)."""
    if params[k + 1] == 2:
        r, g, b = params[k + 2:k + 5]
        return ("rgb", r << 16 | g << 8 | b), k + 5
    return ("256", params[k + 2]), k + 3


def text(capture):
    """A capture's characters without its escape sequences."""
    return _SEQUENCE.sub("", capture)


def pixel_cells(text):
    """The rows of a capture as lists of cells, each (upper, lower) where
    the character is a block or a space, each colour ("rgb", 0xRRGGBB),
    ("256", N), ("16", N) or None for the terminal's default; any other character is
    ("text", c). capture-pane carries the pen from cell to cell and from
    line to line."""
    pen = {"fg": None, "bg": None}
    rows = []
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        row = []
        at = 0
        while at < len(line):
            m = _SEQUENCE.match(line, at)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                k = 0
                while k < len(params):
                    p = params[k]
                    if p == 0:
                        pen = {"fg": None, "bg": None}
                        k += 1
                    elif p in (38, 48):
                        pen["fg" if p == 38 else "bg"], k = _colour(params, k)
                    elif p == 39 or p == 49:
                        pen["fg" if p == 39 else "bg"] = None
                        k += 1
                    elif 30 <= p <= 37 or 90 <= p <= 97 or 40 <= p <= 47 or 100 <= p <= 107:
                        # The sixteen colours: ("16", 0..15).
                        pen["fg" if 30 <= p <= 37 or 90 <= p <= 97 else "bg"] = (
                            "16", p % 10 + (8 if p >= 90 else 0))
                        k += 1
                    else:
                        k += 1  # attributes other than colour
                at = m.end()
                continue
            c = line[at]
            if c in _HALVES:
                upper, lower = _HALVES[c]
                row.append((pen[upper], pen[lower]))
            else:
                row.append(("text", c))
            at += 1
        rows.append(row)
    return rows
