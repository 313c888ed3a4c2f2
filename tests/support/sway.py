"""A real sway of the test's own, headless, for the Wayland client's suite
and its benchmark: run as an ordinary user (sway refuses root) with a
runtime folder of that user's, its outputs HEADLESS-N, the screen read
back exactly with grim, outputs added and changed with swaymsg, keys sent
with wtype. Everything is configured by arguments; nothing here is set
through globals.

    with Sway(outputs=[(1280, 720)]) as sway:
        client = sway.start([program, "--wallpaper"])
        rows = sway.grab("HEADLESS-1")

Clients run as the same user with the same environment (sway.env()); a
program must lie where that user may run it (copy_program puts it there).
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import harness

NOBODY = 65534


def read_ppm(data):
    """(width, height, rows) of a binary PPM (P6, 8 bits): rows are bytes,
    three a pixel, as harness.grab returns them."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit P6 PPM: {fields!r}")
    width, height = int(fields[1]), int(fields[2])
    stride = 3 * width
    return width, height, [data[at + y * stride:at + (y + 1) * stride] for y in range(height)]


class Sway:
    """sway headless as `user`, one HEADLESS-N output per (width, height)
    in outputs, scale 1, nothing else on it; extra_config lines appended
    to its configuration. With parent (another Sway), sway nested in it
    instead: its outputs WL-1, WL-2, ... are windows of the parent's (as
    many as outputs has, sized by the parent's layout), and an output's
    window closed there is an output unplugged here."""

    def __init__(self, outputs=((1280, 720),), user=NOBODY, extra_config="",
                 deadline=harness.DEADLINE, parent=None):
        self.outputs = list(outputs)
        self.user = user
        self.extra_config = extra_config
        self.deadline = deadline
        self.parent = parent
        self.folder = None
        self.process = None
        self.keyboard = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="cindrel-sway-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, self.user, self.user)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home, 0o755)
        os.chown(self.home, self.user, self.user)
        config = os.path.join(self.folder, "config")
        lines = [] if self.parent else [
            f"output HEADLESS-{i + 1} resolution {w}x{h} position "
            f"{sum(o[0] for o in self.outputs[:i])} 0 scale 1"
            for i, (w, h) in enumerate(self.outputs)]
        # No bar, no wallpaper, no borders: the screen is the clients' alone.
        lines += ["default_border none", "default_floating_border none", "focus_follows_mouse no",
                  self.extra_config]
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.log = open(os.path.join(self.folder, "sway.log"), "w")
        env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": os.environ["PATH"],
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        if self.parent:
            env.update(WLR_BACKENDS="wayland", WLR_WL_OUTPUTS=str(len(self.outputs)),
                       WAYLAND_DISPLAY=os.path.join(self.parent.runtime, self.parent.socket))
        else:
            env.update(WLR_BACKENDS="headless", WLR_HEADLESS_OUTPUTS=str(len(self.outputs)))
        self.process = subprocess.Popen(self.as_user(["sway", "-c", config], env),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.socket = harness.poll(self._socket, lambda name: name is not None or
                                   self.process.poll() is not None, "sway's sockets",
                                   deadline=self.deadline)
        if self.process.poll() is not None:
            raise RuntimeError(f"sway ended ({self.process.returncode}): {self.log_text()}")
        harness.poll(lambda: self.swaymsg("-t", "get_outputs", check=False).returncode,
                     lambda code: code == 0, "sway answers", deadline=self.deadline)
        return self

    def __exit__(self, *exc):
        self.release_keyboard()
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=self.deadline)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _socket(self):
        names = os.listdir(self.runtime)
        wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        if wayland and ipc:
            self.ipc = os.path.join(self.runtime, ipc[0])
            return wayland[0]
        return None

    def log_text(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()[-4000:]

    def as_user(self, command, env):
        return ["setpriv", f"--reuid={self.user}", f"--regid={self.user}", "--clear-groups",
                "env", "-i", *[f"{k}={v}" for k, v in env.items()], *command]

    def env(self, **more):
        """A client's environment on this sway."""
        env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": os.environ["PATH"],
               "WAYLAND_DISPLAY": self.socket, "SWAYSOCK": self.ipc}
        env.update(more)
        return env

    def start(self, command, env=None, **popen):
        """command as the user on this sway: its Popen."""
        return subprocess.Popen(self.as_user(command, env if env is not None else self.env()),
                                **popen)

    def run(self, command, env=None, timeout=60, **run):
        return subprocess.run(self.as_user(command, env if env is not None else self.env()),
                              timeout=timeout, **run)

    def copy_program(self, path, name=None):
        """A copy of the program at path that the user may run, named name
        (its own name unless given)."""
        copy = os.path.join(self.folder, name or os.path.basename(path))
        shutil.copy(path, copy)
        os.chmod(copy, 0o755)
        return copy

    def swaymsg(self, *args, check=True):
        result = self.run(["swaymsg", *args], capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"swaymsg {' '.join(args)}: {result.stdout}{result.stderr}")
        return result

    def grab(self, output=None):
        """(width, height, rows) of the screen, or of one output at its own
        pixels, read back with grim."""
        command = ["grim", "-t", "ppm"] + (["-o", output] if output else []) + ["-"]
        result = self.run(command, capture_output=True)
        if result.returncode != 0:
            raise AssertionError(f"grim: {result.stderr.decode(errors='replace')}")
        return read_ppm(result.stdout)

    def plug_keyboard(self):
        """One virtual keyboard kept plugged in for what follows: one wtype
        alone unplugs its keyboard before a client can bind it."""
        if self.keyboard is None:
            self.keyboard = self.start(["wtype", "-s", "3600000", "x"])

    def release_keyboard(self):
        if self.keyboard is not None:
            self.keyboard.send_signal(signal.SIGTERM)
            try:
                self.keyboard.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.keyboard.kill()
                self.keyboard.wait()
            self.keyboard = None

    def key(self, name):
        """The key named (a keysym name: Escape, F11, a) pressed and released."""
        result = self.run(["wtype", "-k", name], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"wtype -k {name}: {result.stderr}")

    def output_names(self):
        return [o["name"] for o in json.loads(self.swaymsg("-t", "get_outputs").stdout)
                if o.get("active")]

    def window(self, app_id):
        """sway's node of the window whose app id is app_id, or None."""
        def nodes(node):
            yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from nodes(child)
        tree = json.loads(self.swaymsg("-t", "get_tree").stdout)
        return next((n for n in nodes(tree) if n.get("app_id") == app_id), None)
