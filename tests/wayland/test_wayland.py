"""cindrel-wayland against the real compositor: one headless sway, run as
nobody, shared by every case but the one that kills its compositor;
screenshots read with grim and held cell for cell against firerender's
frames (--frames N stops the fire on step N, which stays on the screen).

The wallpaper, the saver and the window each show the fire; the saver
ends on a key sent with wtype and on each signal, exit 0; the wallpaper
takes no keys and a window in front of it is left alone; outputs added
and scaled while it runs, and one unplugged (a nested sway's); the
Monitors choices; swayidle starting
the saver; the compositor killed under it; every look setting; the
checksum lines; the errors and their exit codes.

usage: test_wayland.py --program CINDREL_WAYLAND --firerender FIRERENDER
                       --still STILL_CLIENT --colours PALETTE_COLOURS [unittest options]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import picture_rules
import sway

ARGS = None
SWAY = None
PROGRAM = STILL = None
PALETTES = None  # each palette's heat colours, 0xRRGGBB
SIZE = (1280, 720)
FIRE_KEYS = ["fire", "blue-gas", "green", "violet", "white-hot-embers"]


def setUpModule():
    global SWAY, PROGRAM, STILL, PALETTES
    if os.geteuid() != 0:
        raise unittest.SkipTest("runs sway as nobody through setpriv: needs root")
    SWAY = sway.Sway(outputs=[SIZE]).__enter__()
    PROGRAM = SWAY.copy_program(ARGS.program)
    STILL = SWAY.copy_program(ARGS.still)
    SWAY.plug_keyboard()
    lines = subprocess.run([ARGS.colours], capture_output=True, text=True, check=True).stdout
    PALETTES = [[int(word, 16) for word in line.split()] for line in lines.splitlines()]


def tearDownModule():
    if SWAY is not None:
        SWAY.__exit__(None, None, None)


def reference(seed, frames):
    """firerender's frame after `frames` steps from seed: 100 rows of 200
    pixels, three bytes each, the top row first."""
    with tempfile.TemporaryDirectory() as folder:
        gif = os.path.join(folder, "frames.gif")
        subprocess.run([ARGS.firerender, "--seed", str(seed), "--frames", str(frames),
                        "--gif", gif], check=True)
        ppm = subprocess.run(["convert", gif, "-coalesce", "-delete", "0--2", "ppm:-"],
                             capture_output=True, check=True).stdout
    width, height, rows = sway.read_ppm(ppm)
    assert (width, height) == (harness.FIRE_WIDTH, harness.FIRE_HEIGHT)
    return rows


def recoloured(frame, palette):
    """The frame as the look's palette shows it: each pixel's heat in that
    palette's colour."""
    if palette == 0:
        return frame
    heat = {colour: h for h, colour in reversed(list(enumerate(PALETTES[0])))}
    out = []
    for row in frame:
        pixels = []
        for x in range(harness.FIRE_WIDTH):
            colour = PALETTES[palette][heat[harness.rgb(row, x)]]
            pixels.append(bytes([colour >> 16, colour >> 8 & 255, colour & 255]))
        out.append(b"".join(pixels))
    return out


def picture_problems(rows, frame, rect, picture=None, at=(0, 0)):
    """What keeps rect (left, top, width, height) of the screen from being
    the part at `at` of the frame scaled pixelated to picture (width,
    height; rect's own size by default), cell for cell: screen pixel x of a
    picture w wide shows frame column x * 200 // w."""
    left, top, width, height = rect
    pw, ph = picture or (width, height)
    ax, ay = at
    columns = [(ax + x) * harness.FIRE_WIDTH // pw for x in range(width)]
    wanted = {}
    problems = []
    for y in range(height):
        r = (ay + y) * harness.FIRE_HEIGHT // ph
        if r not in wanted:
            source = frame[r]
            wanted[r] = b"".join(source[3 * c:3 * c + 3] for c in columns)
        got = rows[top + y][3 * left:3 * (left + width)]
        if got != wanted[r]:
            x = next(i for i in range(width) if got[3 * i:3 * i + 3] != wanted[r][3 * i:3 * i + 3])
            problems.append(f"({left + x}, {top + y}) shows {harness.rgb(got, x):06x}, "
                            f"frame cell ({columns[x]}, {r}) is {harness.rgb(wanted[r], x):06x}")
            if len(problems) >= 5:
                break
    return problems


def screen(output="HEADLESS-1"):
    return SWAY.grab(output)[2]


def wait_for_picture(frame, rect=(0, 0, *SIZE), output="HEADLESS-1", **place):
    """The screen's rows once rect shows the frame as picture_problems says."""
    seen = {}

    def look():
        seen["rows"] = screen(output)
        return picture_problems(seen["rows"], frame, rect, **place)
    harness.poll(look, lambda problems: not problems, f"the fire on {output} at {rect}")
    return seen["rows"]


def solid_problems(rows, rect, colour):
    left, top, width, height = rect
    for y in range(top, top + height):
        for x in range(left, left + width):
            if harness.rgb(rows[y], x) != colour:
                return [f"({x}, {y}) shows {harness.rgb(rows[y], x):06x}, not {colour:06x}"]
    return []


def read(path):
    """The file's text, empty while it is not there."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Client:
    """cindrel-wayland (or another program) on the shared sway."""

    def __init__(self, *args, program=None, env=None, output=subprocess.PIPE):
        # A program whose children outlive it (swayidle's saver) would hold
        # the pipes open: its output goes to output instead.
        self.process = SWAY.start([program or PROGRAM, *args], env=env,
                                  stdout=output, stderr=output, text=True)

    def alive(self):
        return self.process.poll() is None

    def end(self, number=signal.SIGTERM):
        """Sends the signal and waits: (exit code, standard error)."""
        if self.alive():
            self.process.send_signal(number)
        return self.wait()

    def wait(self):
        try:
            _, err = self.process.communicate(timeout=harness.DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
            raise AssertionError(f"still running after {harness.DEADLINE:.0f} s: {err}")
        return self.process.returncode, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.alive():
            self.process.kill()
            self.process.communicate()


def window_node(app_id):
    return SWAY.window(app_id)


class Modes(unittest.TestCase):
    """The three ways to run, each showing the fire where it should."""

    def test_wallpaper_takes_no_keys_and_lies_behind_windows(self):
        frame = reference(7, 40)
        with Client("--wallpaper", "--seed", "7", "--frames", "40") as wallpaper:
            wait_for_picture(frame)
            SWAY.key("q")
            SWAY.key("Escape")
            # Once a window shows, the keys sent before it were long handled.
            with Client("--window", "--colour", "2040c0", program=STILL) as window:
                harness.poll(lambda: solid_problems(screen(), (0, 0, *SIZE), 0x2040C0),
                             lambda problems: not problems, "the window in front, untouched")
                self.assertTrue(wallpaper.alive(), "the wallpaper ended on a key")
                window.end()
            wait_for_picture(frame)
            code, err = wallpaper.end()
            self.assertEqual((code, err), (0, ""))

    def test_wallpaper_under_a_full_screen_window_takes_no_steps(self):
        """sway sends no frame callbacks to what a full-screen window
        hides: while the window in front takes 60 steps, the wallpaper
        takes none, and goes on once the window is gone."""
        folder = tempfile.mkdtemp(dir=SWAY.folder)
        os.chown(folder, sway.NOBODY, sway.NOBODY)
        behind, front = (os.path.join(folder, name) for name in ("behind", "front"))

        def lines(path):
            return read(path).count("\n")
        with Client("--wallpaper", "--checksum", behind) as wallpaper:
            harness.poll(lambda: lines(behind), lambda n: n > 0, "the wallpaper's steps")
            with Client("--fullscreen", "--checksum", front) as window:
                harness.poll(lambda: window_node("org.example.Cindrel"),
                             lambda n: n is not None and n["fullscreen_mode"] == 1,
                             "the window full screen")
                # Its first step drawn, nothing of the wallpaper is asked for.
                start = harness.poll(lambda: lines(front), lambda n: n > 0, "the window's steps")
                covered = lines(behind)
                harness.poll(lambda: lines(front), lambda n: n >= start + 60,
                             "60 steps of the window")
                self.assertLessEqual(lines(behind), covered + 1,
                                     "the wallpaper stepped under the full-screen window")
                self.assertEqual(window.end(), (0, ""))
            after = lines(behind)
            harness.poll(lambda: lines(behind), lambda n: n >= after + 30,
                         "the wallpaper's steps again once uncovered")
            self.assertEqual(wallpaper.end(), (0, ""))

    def test_saver_over_a_window_ends_on_a_key(self):
        frame = reference(8, 30)
        with Client("--window", "--colour", "20c040", program=STILL) as window:
            harness.poll(lambda: solid_problems(screen(), (0, 0, *SIZE), 0x20C040),
                         lambda problems: not problems, "the window")
            with Client("--saver", "--seed", "8", "--frames", "30") as saver:
                wait_for_picture(frame)
                sent = time.monotonic()
                SWAY.key("a")
                code, err = saver.wait()
                self.assertEqual((code, err), (0, ""),
                                 f"ended {time.monotonic() - sent:.2f} s after the key")
            harness.poll(lambda: solid_problems(screen(), (0, 0, *SIZE), 0x20C040),
                         lambda problems: not problems, "the window again once the saver ended")
            window.end()

    def test_saver_ends_on_each_signal(self):
        frame = reference(9, 5)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name), Client("--saver", "--seed", "9",
                                                          "--frames", "5") as saver:
                wait_for_picture(frame)
                self.assertEqual(saver.end(number), (0, ""))

    def test_window_titled_full_screen_on_f11_resized_and_closed(self):
        frame = reference(10, 25)
        with Client("--seed", "10", "--frames", "25") as window:
            node = harness.poll(lambda: window_node("org.example.Cindrel"),
                                lambda n: n is not None, "the window in sway's tree")
            self.assertEqual(node["name"], "Cindrel")
            r = node["rect"]
            wait_for_picture(frame, (r["x"], r["y"], r["width"], r["height"]))
            for want in (1, 0):
                SWAY.key("F11")
                harness.poll(lambda: window_node("org.example.Cindrel")["fullscreen_mode"],
                             lambda mode: mode == want, f"full screen {want} after F11")
            # Resized by the compositor: the fire follows, cell for cell.
            SWAY.swaymsg("[app_id=org.example.Cindrel]", "floating", "enable")
            SWAY.swaymsg("[app_id=org.example.Cindrel]", "resize", "set", "642", "321")
            SWAY.swaymsg("[app_id=org.example.Cindrel]", "move", "position", "17", "33")
            node = harness.poll(lambda: window_node("org.example.Cindrel"),
                                lambda n: (n["rect"]["width"], n["rect"]["height"]) == (642, 321),
                                "the window at 642 x 321")
            r = node["rect"]
            wait_for_picture(frame, (r["x"], r["y"], r["width"], r["height"]))
            SWAY.swaymsg("[app_id=org.example.Cindrel]", "kill")
            self.assertEqual(window.wait(), (0, ""))

    def test_window_starts_full_screen(self):
        with Client("--fullscreen", "--seed", "10", "--frames", "25") as window:
            harness.poll(lambda: window_node("org.example.Cindrel"),
                         lambda n: n is not None and n["fullscreen_mode"] == 1,
                         "the window full screen")
            wait_for_picture(reference(10, 25))
            self.assertEqual(window.end(), (0, ""))


class Fire(unittest.TestCase):
    """Its frames are firerender's; each look setting has its effect."""

    def test_checksums_equal_firerender(self):
        folder = tempfile.mkdtemp(dir=SWAY.folder)
        os.chown(folder, sway.NOBODY, sway.NOBODY)
        path = os.path.join(folder, "sums")
        expected = subprocess.run([ARGS.firerender, "--seed", "11", "--frames", "50",
                                   "--checksum"], capture_output=True, text=True,
                                  check=True).stdout
        with Client("--wallpaper", "--seed", "11", "--frames", "50", "--checksum", path,
                    "--palette", "violet", "--smooth") as wallpaper:
            harness.poll(lambda: read(path), lambda text: text.count("\n") >= 50,
                         "fifty checksum lines")
            self.assertEqual(wallpaper.end(), (0, ""))
        with open(path) as f:
            self.assertEqual(f.read(), expected)

    def test_palettes(self):
        frame = reference(12, 30)
        for palette in range(1, len(FIRE_KEYS)):
            with self.subTest(palette=FIRE_KEYS[palette]), \
                    Client("--wallpaper", "--seed", "12", "--frames", "30",
                           "--palette", FIRE_KEYS[palette]) as wallpaper:
                wait_for_picture(recoloured(frame, palette))
                self.assertEqual(wallpaper.end(), (0, ""))

    def test_square_cells(self):
        box = picture_rules.square_cell_box(*SIZE)
        with Client("--wallpaper", "--seed", "13", "--frames", "30", "--square-cells") as c:
            wait_for_picture(reference(13, 30), box)
            self.assertEqual(picture_rules.black_problems(screen(), (0, 0, SIZE[0], box[1])), [])
            self.assertEqual(c.end(), (0, ""))

    def test_smooth(self):
        with Client("--wallpaper", "--seed", "14", "--frames", "30", "--smooth") as c:
            harness.poll(lambda: picture_rules.smooth_image_problems(screen(), *SIZE),
                         lambda problems: not problems, "the smooth fire")
            self.assertEqual(c.end(), (0, ""))

    def test_lower_flames(self):
        colours = set(PALETTES[0])

        def highest_lit(rows):
            return next(y for y in range(SIZE[1]) if rows[y].strip(b"\0"))

        tall = reference(15, 120)
        low = None
        with Client("--wallpaper", "--seed", "15", "--frames", "120", "--flame-height", "1") as c:
            low = harness.poll(screen, lambda rows: not picture_rules.fire_image_problems(
                rows, *SIZE, colours), "a fire at flame height 1")
            self.assertEqual(c.end(), (0, ""))
        tall_top = next(r for r in range(harness.FIRE_HEIGHT) if tall[r].strip(b"\0"))
        self.assertGreater(highest_lit(low), (tall_top + 10) * SIZE[1] // harness.FIRE_HEIGHT,
                           "the flames at height 1 reach as high as at 5")

    def test_frame_rate_text(self):
        frame = reference(16, 200)
        with Client("--wallpaper", "--seed", "16", "--frames", "200", "--fps") as c:
            # Beside and below the text, the fire as it is.
            rows = wait_for_picture(frame, (0, 40, SIZE[0], SIZE[1] - 40), picture=SIZE,
                                    at=(0, 40))
            self.assertEqual(picture_problems(rows, frame, (120, 0, SIZE[0] - 120, 40),
                                              picture=SIZE, at=(120, 0)), [])
            self.assertTrue(any(harness.rgb(rows[y], x) == 0xFFFFFF for y in range(40)
                                for x in range(120)), "no white text in the top left corner")
            self.assertEqual(c.end(), (0, ""))
        self.assertFalse(any(harness.rgb(r, x) == 0xFFFFFF for r in recoloured(frame, 0)[:6]
                             for x in range(20)), "the frame itself has white in the corner")

    def test_speed_and_as_fast_as_possible(self):
        """Two wallpapers side by side, one ratio in one run: at speed 240
        four steps a refresh against one every sixth at speed 10; as fast as
        possible, a step a frame whatever the speed."""
        folder = tempfile.mkdtemp(dir=SWAY.folder)
        os.chown(folder, sway.NOBODY, sway.NOBODY)
        for fast_args, slow_args in ((["--speed", "240"], ["--speed", "10"]),
                                     (["--speed", "10", "--fast"], ["--speed", "10"])):
            with self.subTest(faster=" ".join(fast_args)):
                paths = [os.path.join(folder, f"{i}-{len(fast_args)}") for i in range(2)]
                with Client("--wallpaper", "--checksum", paths[0], *fast_args) as fast, \
                        Client("--wallpaper", "--checksum", paths[1], *slow_args) as slow:
                    def lines(path):
                        return read(path).count("\n")
                    harness.poll(lambda: lines(paths[0]), lambda n: n >= 120,
                                 "120 steps of the faster")
                    counts = lines(paths[0]), lines(paths[1])
                    self.assertEqual(fast.end(), (0, ""))
                    self.assertEqual(slow.end(), (0, ""))
                self.assertLess(2 * counts[1], counts[0], f"steps taken: {counts}")


class Outputs(unittest.TestCase):
    """Outputs as the compositor has them, while it runs."""

    def test_added_and_scaled_and_the_monitors_choices(self):
        frame = reference(21, 30)
        right = "HEADLESS-2"
        try:
            with Client("--wallpaper", "--seed", "21", "--frames", "30") as wallpaper:
                wait_for_picture(frame)
                SWAY.swaymsg("create_output")
                harness.poll(SWAY.output_names, lambda names: right in names, "a second output")
                SWAY.swaymsg("output", right, "resolution", "1280x720", "position", "1280", "0")
                wait_for_picture(frame, output=right)
                # At scale 2 the output's 1280 x 720 pixels are the buffer's
                # own: a half-size buffer doubled would put every cell edge
                # on an even column.
                SWAY.swaymsg("output", right, "scale", "2")
                wait_for_picture(frame, output=right)
                SWAY.swaymsg("output", right, "scale", "1")
                wait_for_picture(frame, output=right)
                self.assertEqual(wallpaper.end(), (0, ""))

            with Client("--wallpaper", "--seed", "21", "--frames", "30",
                        "--monitors", "primary") as wallpaper:
                wait_for_picture(frame)
                harness.poll(lambda: screen(right), lambda rows: not solid_problems(
                    rows, (0, 0, *SIZE), 0), "the other output black")
                self.assertEqual(wallpaper.end(), (0, ""))

            with Client("--wallpaper", "--seed", "21", "--frames", "30",
                        "--monitors", "across") as wallpaper:
                across = (2 * SIZE[0], SIZE[1])
                wait_for_picture(frame, picture=across)
                wait_for_picture(frame, output=right, picture=across, at=(SIZE[0], 0))
                self.assertEqual(wallpaper.end(), (0, ""))
        finally:
            # sway 1.7's headless outputs refuse to be disabled ("Failed to
            # commit output"): the second one stays, at a place no later
            # case reads.
            SWAY.swaymsg("output", right, "position", "1280", "0", check=False)


    def test_an_output_unplugged_while_running(self):
        """sway's headless outputs cannot be disabled (sway 1.7 fails to
        commit that), but a nested sway's are windows of the shared one:
        closing one there unplugs that output here, and the other one,
        given the room, grows."""
        frame = reference(22, 30)
        with sway.Sway(outputs=[(0, 0), (0, 0)], parent=SWAY) as nested:
            def names():
                return sorted(o["name"] for o in json.loads(nested.swaymsg("-t", "get_outputs").stdout))
            harness.poll(names, lambda found: found == ["WL-1", "WL-2"], "two nested outputs")
            with Client("--wallpaper", "--seed", "22", "--frames", "30",
                        env=nested.env()) as wallpaper:
                def shows(name):
                    width, height, rows = nested.grab(name)
                    return picture_problems(rows, frame, (0, 0, width, height))
                for name in ("WL-1", "WL-2"):
                    harness.poll(lambda: shows(name), lambda problems: not problems,
                                 f"the fire on {name}")
                SWAY.swaymsg('[title="wlroots - WL-2"]', "kill")
                harness.poll(names, lambda found: found == ["WL-1"], "WL-2 unplugged")
                # WL-1's window in the shared sway now fills its output: WL-1
                # grows, and its wallpaper, reconfigured, with it.
                harness.poll(lambda: nested.grab("WL-1")[0], lambda width: width == SIZE[0],
                             "WL-1 as wide as the shared sway's output")
                harness.poll(lambda: shows("WL-1"), lambda problems: not problems,
                             "the fire on WL-1 at its new size")
                self.assertTrue(wallpaper.alive())
                self.assertEqual(wallpaper.end(), (0, ""))


class Idle(unittest.TestCase):

    def test_swayidle_starts_the_saver_and_a_key_ends_it(self):
        frame = reference(31, 20)
        # swayidle runs the command through sh, its child: once the saver
        # has ended, the shell ends swayidle before it could start another.
        command = f"{PROGRAM} --saver --seed 31 --frames 20; kill $PPID"
        with Client("-w", "timeout", "1", command, program="swayidle",
                    output=subprocess.DEVNULL) as idle:
            wait_for_picture(frame)
            savers = harness.poll(lambda: running(PROGRAM), lambda pids: len(pids) == 1,
                                  "one saver")
            SWAY.key("space")
            harness.poll(lambda: running(PROGRAM), lambda pids: not pids,
                         f"the saver {savers} ended by the key")
            self.assertEqual(idle.wait()[0], 0, "swayidle ended by the shell after the saver")


def running(path):
    found = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{name}/exe") == path:
                with open(f"/proc/{name}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                        found.append(int(name))
        except OSError:
            continue
    return found


class Errors(unittest.TestCase):

    def test_the_compositor_killed_under_it(self):
        frame = reference(5, 10)
        with sway.Sway(outputs=[(320, 240)]) as own:
            process = own.start([PROGRAM, "--wallpaper", "--seed", "5", "--frames", "10"],
                                stderr=subprocess.PIPE, text=True)
            harness.poll(lambda: picture_problems(own.grab()[2], frame, (0, 0, 320, 240)),
                         lambda problems: not problems, "the fire on the compositor's own output")
            own.process.kill()
            own.process.wait()
            try:
                _, err = process.communicate(timeout=harness.DEADLINE)
            finally:
                if process.poll() is None:
                    process.kill()
            self.assertEqual(process.returncode, 1)
            self.assertRegex(err, r"^cindrel-wayland: the compositor closed the connection")
            self.assertEqual(err.count("\n"), 1, err)

    def test_no_session_and_a_dead_socket(self):
        env = SWAY.env()
        del env["WAYLAND_DISPLAY"]
        cases = [
            (env, "cindrel-wayland: no Wayland session: WAYLAND_DISPLAY is not set\n"),
            (SWAY.env(WAYLAND_DISPLAY="wayland-9"),
             "cindrel-wayland: cannot connect to the Wayland compositor at wayland-9: "
             "No such file or directory\n"),
        ]
        for environment, message in cases:
            with self.subTest(message=message), Client("--saver", env=environment) as c:
                self.assertEqual(c.wait(), (1, message))

    def test_bad_options_exit_2_with_the_cores_message(self):
        cases = [
            (["--speed", "5"], "--speed needs a whole number 10..240, not '5'"),
            (["--palette=red"], "--palette is one of fire, blue-gas, green, violet, "
                                "white-hot-embers, not 'red'"),
            (["--monitors", "all"], "--monitors is one of each, across, primary, not 'all'"),
            (["--wallpaper", "--saver"], "--wallpaper and --saver cannot both be given"),
            (["--saver", "--fullscreen"], "--fullscreen is for the window, not --saver"),
            (["--checksum"], "--checksum needs a value"),
            (["--bogus"], "unknown option '--bogus'"),
            (["--smooth=2"], "--smooth takes 0 or 1, not '2'"),
            # The last of an option given twice counts.
            (["--saver", "--saver=0", "--wallpaper", "--fullscreen"],
             "--fullscreen is for the window, not --wallpaper"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = SWAY.run([PROGRAM, *args], capture_output=True, text=True)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith(f"cindrel-wayland: {message}\nusage: "),
                                result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--firerender", required=True)
    parser.add_argument("--still", required=True)
    parser.add_argument("--colours", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
