"""End-to-end checks of the screen saver, Cindrel.scr, run for real under
Wine on an X display: started with the command lines Windows gives a screen
saver, worked from outside by e2e_driver.exe (real pointer and keyboard
input, window messages, a host window for the preview), and what reaches the
screen read back from the X server with ImageMagick's `import`.

usage: test_saver.py --saver SCR --driver EXE [--wine RUNNER] BUILDS [unittest options]
       test_saver.py --saver SCR --driver EXE [--wine RUNNER] BUILDS --two-monitors PREFIX
                     --wine-prefix-tool SCRIPT [--wine-arch ARCH] [unittest options]
BUILDS: --display-off-build SCR --no-bitmap-build SCR --key-access EXE
        --planted-library DLL (the test builds and helpers the cases use)

WINEPREFIX and DISPLAY come from the environment. With --two-monitors the
suite runs only the two-monitor case, on an Xvfb of its own with two heads
and in a Wine prefix of its own (PREFIX, made on first use), so that nothing
it sets reaches the other tests. Every wait is a poll with a generous
deadline; nothing here depends on how fast the machine is.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import saver
import picture_rules
from harness import FIRE_HEIGHT, grab, poll, to_windows_path, wine_processes
from picture_rules import fire_image_problems
from saver import SAVER_CLASS, SETTINGS_KEY, clear_settings, stored_settings, wine_reg

SC_SCREENSAVE = 0xF140
SC_SIZE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE = 0xF000, 0xF010, 0xF020, 0xF030
SC_CLOSE, SC_KEYMENU, SC_RESTORE = 0xF060, 0xF100, 0xF120
SW_HIDE, SW_SHOWNORMAL, SW_MINIMIZE, SW_RESTORE = 0, 1, 6, 9
IDOK, IDCANCEL = 1, 2
(IDC_PREVIEW, IDC_PALETTE, IDC_FLAME_HEIGHT, IDC_SMOOTH, IDC_SQUARE_CELLS, IDC_SPEED,
 IDC_SPEED_TEXT, IDC_FASTEST, IDC_MONITORS, IDC_SHOW_RATE, IDC_DEFAULTS) = range(100, 111)

PALETTE_NAMES = ("Fire", "Blue gas", "Green", "Violet", "White-hot embers")
MONITOR_NAMES = ("A fire on each monitor", "One fire across all monitors",
                 "The primary monitor only")


class Setting:
    """One stored value and the dialog's control for it: how the control is
    changed (pressed, chosen from or slid), the value's range and default,
    the values tried (its ends and a middle one), and for a list the names
    it shows."""

    def __init__(self, name, control, change, lowest, highest, default, tried, names=None):
        self.name, self.control, self.change = name, control, change
        self.lowest, self.highest, self.default = lowest, highest, default
        self.tried, self.names = tried, names

    def another(self, value):
        """A value of the range other than value: what a case changes it to."""
        return self.tried[(self.tried.index(value) + 1) % len(self.tried)] \
            if value in self.tried else self.tried[0]


SETTINGS = (
    Setting("Palette", IDC_PALETTE, "choose", 0, 4, 0, (0, 2, 4), PALETTE_NAMES),
    Setting("FlameHeight", IDC_FLAME_HEIGHT, "slide", 1, 5, 5, (1, 3, 5)),
    Setting("Smooth", IDC_SMOOTH, "press", 0, 1, 0, (0, 1)),
    Setting("SquareCells", IDC_SQUARE_CELLS, "press", 0, 1, 0, (0, 1)),
    Setting("Speed", IDC_SPEED, "slide", 10, 240, 60, (10, 125, 240)),
    Setting("FrameRate", IDC_FASTEST, "press", 0, 1, 0, (0, 1)),
    Setting("Monitors", IDC_MONITORS, "choose", 0, 2, 0, (0, 1, 2), MONITOR_NAMES),
    Setting("ShowFrameRate", IDC_SHOW_RATE, "press", 0, 1, 0, (0, 1)),
)
DEFAULTS = {setting.name: setting.default for setting in SETTINGS}
# A valid value for each that is not its default.
NOT_DEFAULTS = {"Palette": 3, "FlameHeight": 2, "Smooth": 1, "SquareCells": 1, "Speed": 200,
                "FrameRate": 1, "Monitors": 2, "ShowFrameRate": 1}


class SaverTestCase(saver.SaverTestCase):
    # The suite's parsed options, given by main before any case runs.
    options = None

    @property
    def args(self):
        return self.options

    def start_with(self, values):
        """Full screen with a driver of its own and only these settings
        stored (name -> number)."""
        self.replace_driver()
        clear_settings(self.args.wine)
        for name, value in values.items():
            wine_reg(self.args.wine, "add", SETTINGS_KEY, "/v", name, "/t", "REG_DWORD", "/d",
                     str(value), "/f")
        self.start_full_screen()

    def end_full_screen(self):
        self.driver.cmd("key a")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def controls(self):
        """The dialog's controls with an id of their own: id -> (class, value,
        visible, text)."""
        found = {}
        for entry in self.driver.cmd("controls").split("|"):
            name, ident, value, visible, text = (entry.split(" ", 4) + [""])[:5]
            found[int(ident)] = (name, int(value), int(visible), text)
        return found

    def shown(self):
        """What the dialog shows for each stored value: name -> value."""
        controls = self.controls()
        return {setting.name: controls[setting.control][1] for setting in SETTINGS}

    def store_values(self, values):
        """Replaces the saver's key with one holding exactly these values, in
        one import: name -> an int (REG_DWORD), a str (REG_SZ) or bytes
        (REG_BINARY)."""
        key = "HKEY_CURRENT_USER" + SETTINGS_KEY[4:]
        lines = ["Windows Registry Editor Version 5.00", "", f"[-{key}]", "", f"[{key}]"]
        for name, value in values.items():
            if isinstance(value, int):
                data = f"dword:{value:08x}"
            elif isinstance(value, bytes):
                data = "hex:" + ",".join(f"{b:02x}" for b in value)
            else:
                data = f'"{value}"'
            lines.append(f'"{name}"={data}')
        with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as f:
            f.write("\r\n".join(lines) + "\r\n")
        try:
            wine_reg(self.args.wine, "import", to_windows_path(f.name))
        finally:
            os.unlink(f.name)

    def stored_dwords(self):
        """The stored values as name -> int; any value not a REG_DWORD fails."""
        values = {}
        for name, (kind, data) in stored_settings(self.args.wine).items():
            if kind != "REG_DWORD":
                raise AssertionError(f"{name} is stored as {kind}")
            values[name] = int(data, 16)
        return values


class FullScreen(SaverTestCase):
    def test_covers_the_virtual_screen_topmost_without_a_pointer(self):
        self.start_full_screen()
        virtual, _ = self.monitor_layout()
        self.assertEqual(self.driver.ints("windowrect"), virtual)
        self.assertEqual(self.driver.cmd("topmost"), "1")
        poll(lambda: self.driver.cmd("foreground"), lambda f: f == f"{SAVER_CLASS} Cindrel",
             "the saver is the foreground window")
        self.assertEqual(self.driver.cmd("cursor").split()[0], "0", "the pointer is shown")

    def test_each_monitor_shows_the_scaled_frame_on_the_x_screen(self):
        self.start_full_screen()
        virtual, monitors = self.monitor_layout()
        for monitor in monitors:
            with self.subTest(monitor=monitor):
                width, height = monitor[2] - monitor[0], monitor[3] - monitor[1]
                problems = poll(lambda: fire_image_problems(grab(monitor), width, height,
                                                            self.fire_colours),
                                lambda found: not found, "the fire on the X screen")
                self.assertEqual(problems, [])

    def test_a_jiggle_keeps_it(self):
        self.start_full_screen()
        x, y = self.driver.ints("pointer")
        for dx, dy in ((2, 0), (2, 2), (-2, -2), (0, 2)):
            self.driver.cmd(f"pointer {x + dx} {y + dy}")
        self.assert_running_after_a_second()

    def test_input_ends_it_with_0(self):
        def long_move():
            x, y = self.driver.ints("pointer")
            self.driver.cmd(f"pointer {x + 60} {y + 40}")

        def switch_away():
            poll(lambda: self.driver.cmd("foreground"), lambda f: f.startswith(SAVER_CLASS),
                 "the saver is the foreground window")
            # Showing the window makes it the foreground one before the
            # saver asks for that itself; a switch made in between would be
            # undone by its own request. Once it draws, it has asked.
            self.wait_for_fire()
            self.assertEqual(self.driver.cmd("host-focus"), "1")

        def turn(command):
            # The wheel goes to the window with the keyboard focus, which
            # the saver takes once it is active.
            def act():
                poll(lambda: self.driver.cmd("foreground"), lambda f: f.startswith(SAVER_CLASS),
                     "the saver is the foreground window")
                self.driver.cmd(command)
            return act

        cases = [
            ("another window activated", "/s", switch_away),
            ("a long pointer move", "/s", long_move),
            ("a key", "-S", lambda: self.driver.cmd("key a")),
            ("a click", "/S", lambda: self.driver.cmd("click")),
            ("the wheel", "/s", turn("wheel 1")),
            ("the wheel turned back", "/s", turn("wheel -1")),
            ("the horizontal wheel", "/s", turn("hwheel 1")),
            ("the close command", "/s", lambda: self.driver.cmd(f"syscommand {SC_CLOSE}")),
        ]
        for what, arguments, act in cases:
            with self.subTest(what, arguments=arguments):
                self.replace_driver()
                # A window of the driver's own to switch to, made before the
                # saver starts so that making it changes nothing.
                self.driver.cmd("host 100 100")
                self.start_full_screen(arguments)
                act()
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_a_second_one_ends_at_once_and_leaves_the_first(self):
        self.start_full_screen()
        second = self.new_driver()
        self.addCleanup(second.shutdown)
        second.cmd(f"spawn {to_windows_path(self.args.saver)} /s")
        self.assertEqual(second.cmd("watch 30000", timeout=120), "0 0",
                         "exit code and windows shown")
        self.assertEqual(self.driver.cmd("alive"), "1")
        self.assertEqual(self.driver.cmd("topmost"), "1")

    def test_refuses_the_system_commands_that_would_uncover_or_hold_it(self):
        # Each is answered at once and changes nothing: the window still
        # covers the virtual screen, topmost, and a key still ends it (the
        # move and size loops would swallow it, and hold the fire). Wine's
        # own handling of another screen saver shows nothing; what is seen
        # is that the saver answers and goes on.
        cases = [("start a screen saver", SC_SCREENSAVE), ("minimise", SC_MINIMIZE),
                 ("maximise", SC_MAXIMIZE), ("restore", SC_RESTORE), ("move", SC_MOVE),
                 ("size", SC_SIZE), ("the window menu", SC_KEYMENU)]
        for what, command in cases:
            with self.subTest(what):
                self.replace_driver()
                self.start_full_screen()
                self.wait_for_fire()
                self.assertEqual(self.driver.cmd(f"syscommand {command}"), "0")
                self.assert_running_after_a_second()
                self.assertEqual(self.driver.ints("windowrect"), self.monitor_layout()[0])
                self.assertEqual(self.driver.cmd("topmost"), "1")
                self.assertEqual(self.driver.cmd("iconic"), "0")
                self.driver.cmd("key a")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")


class Preview(SaverTestCase):
    def preview(self):
        return self.driver.ints("preview")

    def test_fills_the_host_follows_it_and_ends_with_it(self):
        forms = ["/p {}", "/P:{}", "-l {}"]
        for form in forms:
            with self.subTest(form):
                self.replace_driver()
                host = self.driver.cmd("host 320 240")
                self.spawn(form.format(host))
                # The window is made, then shown: on a busy machine a read
                # can come between the two.
                poll(self.preview, lambda p: p == (1, 1, 1, 0, 0, 320, 240, 320, 240),
                     "one visible child of the saver's, filling the host")
                self.assertEqual(self.driver.ints("host-resize 400 150"), (400, 150))
                poll(self.preview, lambda p: p == (1, 1, 1, 0, 0, 400, 150, 400, 150),
                     "the preview follows the host's size")
                self.driver.cmd("host-close")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_takes_no_input(self):
        host = self.driver.cmd("host 320 240")
        self.spawn(f"/p {host}")
        poll(self.preview, lambda p: p[0] > 0, "the preview window appears")
        # The host's client area starts near (40, 40) on the screen.
        self.driver.cmd("pointer 150 150")
        self.driver.cmd("click")
        self.driver.cmd("pointer 250 200")
        self.assert_running_after_a_second()
        self.assertEqual(self.preview()[:3], (1, 1, 1))


    def cpu_over_seconds(self, seconds=3):
        # The count starts once the saver has drawn for a while: its start
        # costs what a running one does not.
        pids = poll(lambda: wine_processes(self.args.saver), lambda p: len(p) == 1,
                    "one saver process")
        self.assertEqual(self.driver.reply("wait 1000"), "err the program is still running")
        before = harness.cpu_ticks(pids[0])
        self.assertEqual(self.driver.reply(f"wait {seconds * 1000}"),
                         "err the program is still running")
        return harness.cpu_ticks(pids[0]) - before

    def test_keeps_to_the_display_when_set_as_fast_as_possible(self):
        # The setting is the full screen's. What is compared is the CPU time
        # of the preview and of the full screen flat out over the same
        # stretch: an unpaced preview costs half as much as the full screen
        # flat out, a paced one a small part of it. A busy machine lowers
        # the full screen's share only as far as it lowers an unpaced
        # preview's.
        wine_reg(self.args.wine, "add", SETTINGS_KEY, "/v", "FrameRate", "/t", "REG_DWORD", "/d", "1",
                 "/f")
        self.start_full_screen()
        flat_out = self.cpu_over_seconds()
        self.driver.cmd("key a")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        poll(lambda: wine_processes(self.args.saver), lambda found: not found, "the saver is gone")

        self.replace_driver()
        host = self.driver.cmd("host 320 240")
        self.spawn(f"/p {host}")
        poll(self.preview, lambda p: p[:3] == (1, 1, 1), "the preview is shown")
        preview = self.cpu_over_seconds()
        self.assertLess(preview, flat_out / 4,
                        f"the preview used {preview} clock ticks, the full screen flat out "
                        f"{flat_out}")
        self.driver.cmd("host-close")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_draws_nothing_while_its_host_is_hidden_and_goes_on_after(self):
        # Compared with the same preview shown, over the same stretch: a
        # preview that still drew, or woke for every frame, costs as much
        # hidden as shown. After each, the preview still follows its host.
        host = self.driver.cmd("host 320 240")
        self.spawn(f"/p {host}")
        poll(self.preview, lambda p: p[:3] == (1, 1, 1), "the preview is shown")
        shown = self.cpu_over_seconds(4)
        for what, hide, expected in (("hidden", SW_HIDE, "0 0"),
                                     ("minimised", SW_MINIMIZE, "1 1")):
            with self.subTest(what):
                self.assertEqual(self.driver.cmd(f"host-show {hide}"), expected)
                unseen = self.cpu_over_seconds(4)
                self.assertLess(unseen, shown / 2,
                                f"{what}, the preview used {unseen} clock ticks, shown {shown}")
                self.assertEqual(self.driver.cmd(f"host-show {SW_RESTORE}"), "1 0")
                self.assertEqual(self.driver.ints("host-resize 300 200"), (300, 200))
                poll(self.preview, lambda p: p == (1, 1, 1, 0, 0, 300, 200, 300, 200),
                     "the preview follows the host again")
                self.driver.cmd("host-resize 320 240")
        self.driver.cmd("host-close")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")


class Settings(SaverTestCase):
    def open_settings(self, arguments=""):
        self.spawn(arguments)
        self.driver.cmd("find #32770")

    def speed_text(self):
        return self.controls()[IDC_SPEED_TEXT][3]

    def change(self, setting, value):
        """Changes one control to show value, as a person would."""
        if setting.change == "press":
            if self.controls()[setting.control][1] != value:
                self.driver.cmd(f"press {setting.control}")
        else:
            self.driver.cmd(f"{setting.change} {setting.control} {value}")
        poll(self.shown, lambda shown: shown[setting.name] == value,
             f"{setting.name} shows {value}")

    def close_with(self, button):
        self.driver.cmd(f"press {button}")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_dialog_and_its_controls(self):
        self.open_settings()
        self.assertEqual(self.driver.cmd("title"), "Cindrel Settings")
        # A bare start is owned by the foreground window; the driver has no
        # window, and nothing is foreground when the saver starts.
        self.assertEqual(self.driver.cmd("owner"), "none")
        controls = self.controls()
        expected = {
            IDC_PREVIEW: ("Static", ""),
            IDC_PALETTE: ("ComboBox", "Fire"),
            IDC_FLAME_HEIGHT: ("msctls_trackbar32", ""),
            IDC_SMOOTH: ("Button", "Sm&ooth"),
            IDC_SQUARE_CELLS: ("Button", "Square &cells"),
            IDC_SPEED: ("msctls_trackbar32", ""),
            IDC_SPEED_TEXT: ("Static", "60 steps a second"),
            IDC_FASTEST: ("Button", "As &fast as possible (full screen only)"),
            IDC_MONITORS: ("ComboBox", "A fire on each monitor"),
            IDC_SHOW_RATE: ("Button", "Show frame &rate"),
            IDC_DEFAULTS: ("Button", "&Defaults"),
            IDOK: ("Button", "OK"),
            IDCANCEL: ("Button", "Cancel"),
        }
        for ident, (name, text) in expected.items():
            with self.subTest(ident):
                self.assertIn(ident, controls)
                self.assertEqual(controls[ident][0], name)
                self.assertEqual(controls[ident][3], text)
                self.assertEqual(controls[ident][2], 1, "visible")
        self.assertEqual(self.shown(), DEFAULTS)
        # The palette list has the focus: the first control that takes it.
        self.assertEqual(self.driver.cmd("focused"), str(IDC_PALETTE))
        self.close_with(IDCANCEL)

    def test_every_value_round_trips_through_its_control(self):
        for setting in SETTINGS:
            for value in setting.tried:
                changed = setting.another(value)
                with self.subTest(setting.name, stored=value, changed=changed):
                    self.replace_driver()
                    self.store_values({**DEFAULTS, setting.name: value})
                    self.open_settings()
                    self.assertEqual(self.shown(), {**DEFAULTS, setting.name: value})
                    self.change(setting, changed)
                    if setting.names is not None:
                        self.assertEqual(self.controls()[setting.control][3],
                                         setting.names[changed])
                    self.assertEqual(self.speed_text(), "%d steps a second"
                                     % (changed if setting.name == "Speed" else 60))
                    self.close_with(IDOK)
                    self.assertEqual(self.stored_dwords(), {**DEFAULTS, setting.name: changed})

    def test_defaults_puts_back_the_defaults_and_cancel_keeps_nothing(self):
        for button in (IDOK, IDCANCEL):
            with self.subTest("closed with OK" if button == IDOK else "closed with Cancel"):
                self.replace_driver()
                self.store_values(NOT_DEFAULTS)
                self.open_settings("/c")
                self.assertEqual(self.shown(), NOT_DEFAULTS)
                self.assertEqual(self.speed_text(), "200 steps a second")
                self.driver.cmd(f"press {IDC_DEFAULTS}")
                poll(self.shown, lambda shown: shown == DEFAULTS, "the defaults shown")
                self.assertEqual(self.speed_text(), "60 steps a second")
                self.close_with(button)
                self.assertEqual(self.stored_dwords(), DEFAULTS if button == IDOK else NOT_DEFAULTS)

    def test_cancel_stores_nothing_and_the_next_shows_what_was_stored(self):
        self.open_settings("/c")
        for setting in SETTINGS:
            self.change(setting, NOT_DEFAULTS[setting.name])
        self.close_with(IDCANCEL)
        self.assertEqual(stored_settings(self.args.wine), {})

        self.open_settings("/C")
        self.assertEqual(self.shown(), DEFAULTS)
        for setting in SETTINGS:
            self.change(setting, NOT_DEFAULTS[setting.name])
        self.close_with(IDOK)
        self.assertEqual(self.stored_dwords(), NOT_DEFAULTS)

        self.open_settings()
        self.assertEqual(self.shown(), NOT_DEFAULTS)
        for setting in SETTINGS:
            self.change(setting, setting.default)
        self.close_with(IDCANCEL)
        self.assertEqual(self.stored_dwords(), NOT_DEFAULTS)

    def test_works_from_the_keyboard_alone(self):
        self.open_settings()
        # The tab order, from the first control round to it again.
        order = [IDC_PALETTE, IDC_FLAME_HEIGHT, IDC_SMOOTH, IDC_SQUARE_CELLS, IDC_SPEED,
                 IDC_FASTEST, IDC_MONITORS, IDC_SHOW_RATE, IDC_DEFAULTS, IDOK, IDCANCEL,
                 IDC_PALETTE]
        poll(lambda: self.driver.cmd("focused"), lambda f: f == str(order[0]),
             "the first control has the focus")
        for ident in order[1:]:
            self.driver.cmd("key tab")
            poll(lambda: self.driver.cmd("focused"), lambda f: f == str(ident),
                 f"tab reaches control {ident}")
        # Each mnemonic reaches its control; a check box's also flips it.
        steps = [
            ("alt+p", IDC_PALETTE, "end", {"Palette": 4}),
            ("alt+h", IDC_FLAME_HEIGHT, "home", {"FlameHeight": 1}),
            ("alt+o", IDC_SMOOTH, None, {"Smooth": 1}),
            ("alt+c", IDC_SQUARE_CELLS, None, {"SquareCells": 1}),
            ("alt+s", IDC_SPEED, "end", {"Speed": 240}),
            ("alt+f", IDC_FASTEST, None, {"FrameRate": 1}),
            ("alt+m", IDC_MONITORS, "down", {"Monitors": 1}),
            ("alt+r", IDC_SHOW_RATE, None, {"ShowFrameRate": 1}),
        ]
        expected = dict(DEFAULTS)
        for mnemonic, ident, key, changes in steps:
            with self.subTest(mnemonic):
                self.driver.cmd(f"key {mnemonic}")
                poll(lambda: self.driver.cmd("focused"), lambda f: f == str(ident),
                     f"{mnemonic} reaches control {ident}")
                if key is not None:
                    self.driver.cmd(f"key {key}")
                expected.update(changes)
                poll(self.shown, lambda shown: shown == expected, f"{mnemonic} {key}")
        self.assertEqual(self.speed_text(), "240 steps a second")
        self.driver.cmd("key enter")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(self.stored_dwords(), expected)

        # Defaults by its mnemonic, then Escape: nothing stored.
        self.open_settings()
        self.driver.cmd("key alt+d")
        poll(self.shown, lambda shown: shown == DEFAULTS, "the defaults shown")
        self.driver.cmd("key escape")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(self.stored_dwords(), expected)

    def test_owned_by_the_window_given_or_else_the_foreground_one(self):
        cases = ["/c:{}", "/c {}", "/c", ""]
        for form in cases:
            with self.subTest(form):
                self.replace_driver()
                host = self.driver.cmd("host 200 100")
                self.assertEqual(self.driver.cmd("host-focus"), "1")
                self.open_settings(form.format(host))
                owner = self.driver.cmd("owner")
                self.driver.cmd(f"press {IDCANCEL}")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
                self.assertEqual(owner, "host")

    def test_centred_on_the_work_area(self):
        # With no shell running there is no taskbar, so the work area is
        # the primary monitor's whole rectangle.
        for form, make_host in (("", False), ("/c", True)):
            with self.subTest(form, owned=make_host):
                self.replace_driver()
                if make_host:
                    self.driver.cmd("host 200 100")
                self.open_settings(form)
                _, monitors = self.monitor_layout()
                primary = next(m for m in monitors if m[0] == 0 and m[1] == 0)
                left, top, right, bottom = self.driver.ints("windowrect")
                self.driver.cmd(f"press {IDCANCEL}")
                self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
                # Within a pixel each way: the sums are twice the centres.
                self.assertLessEqual(abs((left + right) - (primary[0] + primary[2])), 2,
                                     (left, right, primary))
                self.assertLessEqual(abs((top + bottom) - (primary[1] + primary[3])), 2,
                                     (top, bottom, primary))

    def test_a_key_that_cannot_be_written_gives_one_message(self):
        # Under a volatile key no lasting one can be made.
        subprocess.run([self.args.wine, "reg", "delete", r"HKCU\Software\Cindrel", "/f"],
                       capture_output=True, timeout=120)
        self.addCleanup(subprocess.run, [self.args.wine, "reg", "delete", r"HKCU\Software\Cindrel",
                                         "/f"], capture_output=True, timeout=120)
        self.driver.cmd(r"volatile-key Software\Cindrel")
        self.open_settings()
        self.driver.cmd(f"press {IDOK}")
        self.assertEqual(self.driver.cmd("msgbox Cindrel"),
                         "other The screen saver's settings could not be saved.")
        self.driver.cmd("msgbox-ok")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(stored_settings(self.args.wine), {})

    def test_bad_values_read_as_their_defaults_and_the_others_still_apply(self):
        def bad_forms(setting):
            yield "missing", None
            yield "REG_SZ", str(NOT_DEFAULTS[setting.name])
            yield "REG_BINARY", NOT_DEFAULTS[setting.name].to_bytes(4, "little")
            # Below the range wraps round to the largest DWORD for a range
            # that starts at 0.
            yield "below", (setting.lowest - 1) & 0xFFFFFFFF
            yield "above", setting.highest + 1

        every_bad = {}
        for setting in SETTINGS:
            for what, bad in bad_forms(setting):
                with self.subTest(setting.name, bad=what):
                    self.replace_driver()
                    values = dict(NOT_DEFAULTS)
                    del values[setting.name]
                    if bad is not None:
                        values[setting.name] = bad
                        every_bad[setting.name] = bad
                    self.store_values(values)
                    self.open_settings()
                    self.assertEqual(self.shown(), {**NOT_DEFAULTS,
                                                    setting.name: setting.default})
                    self.close_with(IDCANCEL)

        # With every value bad at once the saver runs, as with none stored:
        # here in a preview, which reads them as full screen does.
        self.store_values(every_bad)
        self.replace_driver()
        host = self.driver.cmd("host 320 240")
        self.spawn(f"/p {host}")
        poll(lambda: self.driver.ints("preview")[:3], lambda p: p == (1, 1, 1),
             "the preview is shown")
        self.driver.cmd("host-close")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")

    def test_the_frame_rate_shows_in_each_monitors_corner(self):
        wine_reg(self.args.wine, "add", SETTINGS_KEY, "/v", "ShowFrameRate", "/t", "REG_DWORD", "/d",
                 "1", "/f")
        self.start_full_screen()
        _, monitors = self.monitor_layout()

        def text_pixels(monitor):
            # The corner's pixels that are neither fire nor black: the text.
            left, top = monitor[0], monitor[1]
            rows = grab((left, top, left + 120, top + 40))
            return sum(1 for row in rows for i in range(0, len(row), 3)
                       if (row[i] << 16 | row[i + 1] << 8 | row[i + 2]) not in self.fire_colours)

        for monitor in monitors:
            with self.subTest(monitor=monitor):
                poll(lambda: text_pixels(monitor), lambda n: n > 20, "text in the corner")


class SettingsOnTheScreen(SaverTestCase):
    """What each setting shows on the X screen, full screen on the first
    monitor: a table of stored values and the check of the picture."""

    def test_each_setting_shows_as_it_should(self):
        def palette(number):
            colours = self.driver.fire_colours(number)
            return lambda rows, w, h: fire_image_problems(rows, w, h, colours)

        def square(rows, w, h):
            left, top, width, height = picture_rules.square_cell_box(w, h)
            return (fire_image_problems(rows, width, height, self.fire_colours, (left, top)) +
                    picture_rules.black_problems(rows, (0, 0, w, top)))

        def smooth_in_palette(rows, w, h):
            # Blended colours are not the palette's own, but the black
            # above the flames stays black.
            return (picture_rules.smooth_image_problems(rows, w, h) +
                    picture_rules.black_problems(rows, (0, 0, w, h // 20)))

        cases = [
            ("blue gas", {"Palette": 1}, palette(1)),
            ("green", {"Palette": 2}, palette(2)),
            ("violet", {"Palette": 3}, palette(3)),
            ("white-hot embers", {"Palette": 4}, palette(4)),
            ("smooth", {"Smooth": 1}, lambda rows, w, h: picture_rules.smooth_image_problems(rows, w, h)),
            ("smooth in violet", {"Smooth": 1, "Palette": 3}, smooth_in_palette),
            ("square cells", {"SquareCells": 1}, square),
            ("a fire on each monitor, spanned on one", {"Monitors": 1}, palette(0)),
            ("a slow speed", {"Speed": 10}, palette(0)),
        ]
        for what, values, problems_of in cases:
            with self.subTest(what, values=values):
                self.start_with(values)
                monitor = self.monitor_layout()[1][0]
                width, height = monitor[2] - monitor[0], monitor[3] - monitor[1]
                self.assertEqual(poll(lambda: problems_of(grab(monitor), width, height),
                                      lambda found: not found, f"{what} on the X screen"), [])
                self.end_full_screen()

    def mean_flame_height(self, monitor):
        """How high the flames reach, for each lit column the height of its
        highest lit pixel, averaged over the columns and the last four of
        eight screens: the fire runs fast, so that by then it has long
        passed its first rise."""
        width, height = monitor[2] - monitor[0], monitor[3] - monitor[1]
        means = []
        for _ in range(8):
            rows = grab(monitor)
            heights = []
            for x in range(0, width, 4):
                top = next((y for y in range(height) if harness.rgb(rows[y], x) != 0), height)
                if top < height - 2 * height // FIRE_HEIGHT:
                    heights.append(height - top)
            means.append(sum(heights) / max(len(heights), 1))
        return sum(means[4:]) / 4

    def test_lower_flame_heights_reach_lower(self):
        means = []
        for setting in (5, 3, 1):
            with self.subTest(flame_height=setting):
                self.start_with({"FlameHeight": setting, "Speed": 240})
                self.wait_for_fire()
                means.append(self.mean_flame_height(self.monitor_layout()[1][0]))
                self.end_full_screen()
        self.assertGreater(means[0], means[1], means)
        self.assertGreater(means[1], means[2], means)
        self.assertLess(means[2], 0.75 * means[0], means)


class DialogPreview(SaverTestCase):
    """The settings dialog's live preview, on the X screen: the fire in the
    dialog's choices, following a change at once, before OK."""

    PREVIEW_CLASS = "CindrelSettingsPreview"

    def test_animates_follows_a_change_and_cancel_stores_nothing(self):
        self.spawn("/c")
        self.driver.cmd("find #32770")
        found = poll(lambda: self.driver.ints(f"child-rect {self.PREVIEW_CLASS}"),
                     lambda r: r[4] == 1, "the preview is shown")
        area = found[:4]
        width, height = area[2] - area[0], area[3] - area[1]
        def pixelated(rows):
            # Narrower than the fire, the preview shows some of its columns:
            # every pixel one of its colours, and a good part of them lit.
            colours = [harness.rgb(row, x) for row in rows for x in range(width)]
            return (all(c in self.fire_colours for c in colours) and
                    sum(1 for c in colours if c != 0) > len(colours) // 10)

        first = poll(lambda: grab(area), pixelated, "the pixelated fire in the preview")
        poll(lambda: grab(area), lambda rows: rows != first, "the preview moves")

        def blended(rows):
            # Smooth's colours lie between the palette's: most lit pixels
            # are none of its colours.
            lit = [harness.rgb(row, x) for row in rows for x in range(width)
                   if harness.rgb(row, x) != 0]
            return sum(1 for c in lit if c not in self.fire_colours) > len(lit) // 2

        self.driver.cmd(f"press {IDC_SMOOTH}")
        poll(lambda: blended(grab(area)), bool, "the preview turns smooth before OK")
        self.driver.cmd(f"press {IDCANCEL}")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(stored_settings(self.args.wine), {}, "Cancel stored something")


class DisplayOff(SaverTestCase):
    """The display-off test build, which turns a private message into the
    display state notification Wine never sends."""

    DISPLAY_STATE_MESSAGE = 0x8000 + 0x0D15  # WM_APP + 0x0D15
    OFF, ON, DIMMED = 0, 1, 2

    def setUp(self):
        super().setUp()
        self.driver.program_path = self.args.display_off_build

    def set_display(self, state):
        self.assertEqual(self.driver.cmd(f"send {self.DISPLAY_STATE_MESSAGE} {state} 0"), "0")

    def assert_still(self, pid, area):
        # A frame drawn before the display went off may still be on its way
        # to the X server: the screen is first seen to settle, then watched
        # over a stretch with no polling in it.
        def settled():
            rows = grab(area)
            return rows if grab(area) == rows else None

        first = poll(settled, lambda rows: rows is not None, "the screen settles")
        before = harness.cpu_ticks(pid)
        time.sleep(1)
        self.assertTrue(grab(area) == first, "the screen changed while the display was off")
        time.sleep(1)
        used = harness.cpu_ticks(pid) - before
        self.assertLessEqual(used, 5, f"{used} clock ticks of CPU in 2 s with the display off")

    def assert_moving(self, area):
        still = grab(area)
        poll(lambda: grab(area), lambda rows: rows != still, "the fire moves again")
        width, height = area[2] - area[0], area[3] - area[1]
        self.assertEqual(poll(lambda: fire_image_problems(grab(area), width, height,
                                                          self.fire_colours),
                              lambda found: not found, "the fire on the X screen"), [])

    def test_still_while_off_and_goes_on_after(self):
        self.driver.cmd(f"spawn {to_windows_path(self.args.display_off_build)} /s")
        self.driver.cmd(f"find {SAVER_CLASS}")
        poll(lambda: self.driver.cmd("foreground"), lambda f: f.startswith(SAVER_CLASS),
             "the saver is the foreground window")
        pids = poll(lambda: wine_processes(self.args.display_off_build), lambda p: len(p) == 1,
                    "one saver process")
        _, monitors = self.monitor_layout()
        area = monitors[0]
        self.assert_moving(area)
        for what, state in (("dimmed", self.DIMMED), ("on", self.ON)):
            with self.subTest(then=what):
                self.set_display(self.OFF)
                self.assert_still(pids[0], area)
                self.assertEqual(self.driver.cmd("alive"), "1", "the display going off ended it")
                self.set_display(state)
                self.assert_moving(area)
        self.driver.cmd("key a")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")


class PlantedLibraries(SaverTestCase):
    """A screen saver is often started from wherever it was downloaded to,
    where anyone may have left a DLL. The system DLLs the saver loads at
    run time come from the system folder, never from beside the .scr."""

    SYSTEM_LIBRARIES = ("dwmapi.dll", "winmm.dll")

    def test_the_system_dlls_are_not_taken_from_beside_the_saver(self):
        folder = tempfile.mkdtemp(prefix="cindrel-planted-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        copy = os.path.join(folder, os.path.basename(self.args.saver))
        shutil.copy(self.args.saver, copy)
        for name in self.SYSTEM_LIBRARIES:
            shutil.copy(self.args.planted_library, os.path.join(folder, name))
        self.driver.program_path = copy
        # Frames are only drawn once the rate has been read, which is where
        # the display's timing is asked of dwmapi.
        self.driver.cmd(f"spawn {to_windows_path(copy)} /s")
        self.driver.cmd(f"find {SAVER_CLASS}")
        self.wait_for_fire()
        self.driver.cmd("key a")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")
        self.assertEqual(sorted(n for n in os.listdir(folder) if n.endswith(".loaded")), [],
                         "a DLL beside the saver was loaded")


class FailedStart(SaverTestCase):
    """A saver whose fire cannot start says nothing over the blank screen
    or the host's dialog: it ends with a non-zero code and no window."""

    def test_ends_with_1_and_no_message(self):
        for mode in ("/s", "/p"):
            with self.subTest(mode):
                self.replace_driver(self.args.no_bitmap_build)
                arguments = mode
                if mode == "/p":
                    arguments += " " + self.driver.cmd("host 320 240")
                self.driver.cmd(f"spawn {to_windows_path(self.args.no_bitmap_build)} {arguments}")
                self.assertEqual(self.driver.cmd("watch 30000", timeout=120), "1 0",
                                 "exit code and windows shown")


class UnreadableSettings(SaverTestCase):
    """A settings key that exists but cannot be read: the saver would run
    with settings it was not given, and a message would stand over a blank
    screen or the host's dialog. It ends with 1 and shows nothing."""

    def key_access(self, what):
        subprocess.run([self.args.wine, self.args.key_access, what, SETTINGS_KEY.split("\\", 1)[1]],
                       check=True, capture_output=True, timeout=120)

    def test_full_screen_and_preview_end_with_1_and_no_message(self):
        self.key_access("deny")
        self.addCleanup(self.key_access, "allow")
        for mode in ("/s", "/p"):
            with self.subTest(mode):
                self.replace_driver()
                arguments = mode
                if mode == "/p":
                    arguments += " " + self.driver.cmd("host 320 240")
                self.spawn(arguments)
                self.assertEqual(self.driver.cmd("watch 30000", timeout=120), "1 0",
                                 "exit code and windows shown")

    def test_the_dialog_tells_and_opens_with_the_defaults(self):
        self.store_values(NOT_DEFAULTS)
        self.key_access("deny")
        self.addCleanup(self.key_access, "allow")
        self.spawn("/c")
        self.assertEqual(self.driver.cmd("msgbox Cindrel"),
                         "none The screen saver's settings could not be read. It runs with its "
                         "default settings.")
        self.driver.cmd("msgbox-ok")
        # The box is a #32770 as the dialog is, and goes once its OK is handled.
        poll(lambda: self.driver.reply("find #32770") and self.driver.reply("title"),
             lambda title: title == "ok Cindrel Settings", "the dialog after the message")
        self.assertEqual(self.shown(), DEFAULTS)
        self.driver.cmd(f"press {IDCANCEL}")
        self.assertEqual(self.driver.cmd("wait 30000", timeout=120), "0")


class BadCommandLines(SaverTestCase):
    def test_each_exits_2_with_no_window(self):
        dead = self.driver.cmd("host 100 100")
        self.driver.cmd("host-close")
        # A preview in the desktop window could never end: the desktop never
        # goes away.
        desktop = self.driver.cmd("desktop")
        cases = ["/x", "x", "/", "//s", "/sx", "/s extra", "/s 123", "/s:123", "/p", "/p abc",
                 "/p 0", "/p 12x", f"/p {dead}", "/l:", "/c:", "/c abc",
                 "/p 99999999999999999999999", "/a junk", "/a:x", "-A -s", "/a:",
                 f"/p {desktop}", f"/l:{desktop}"]
        for line in cases:
            with self.subTest(line):
                self.replace_driver()
                self.spawn(line)
                self.assertEqual(self.driver.cmd("watch 30000", timeout=120), "2 0",
                                 "exit code and windows shown")

    def test_a_exits_0_with_no_window(self):
        for line in ["/a", "/A 12345", "  -a:12345  "]:
            with self.subTest(line):
                self.replace_driver()
                self.spawn(line)
                self.assertEqual(self.driver.cmd("watch 30000", timeout=120), "0 0")


class TwoMonitors(SaverTestCase):
    """Wine told not to use XRandR on a two-headed Xinerama Xvfb reports two
    monitors, both at the origin: the smaller is drawn over the larger, and
    each shows its own whole scaled frame."""

    def test_every_monitor_gets_its_fire(self):
        virtual, monitors = self.monitor_layout()
        self.assertEqual(len(monitors), 2, monitors)
        self.start_full_screen()
        self.assertEqual(self.driver.ints("windowrect"), virtual)
        monitors.sort(key=lambda m: (m[2] - m[0]) * (m[3] - m[1]))
        small, large = monitors
        self.assertLessEqual(small[2], large[2])
        self.assertLessEqual(small[3], large[3])

        def problems():
            rows = grab(large)
            found = []
            # The smaller monitor's whole frame, where it lies...
            sw, sh = small[2] - small[0], small[3] - small[1]
            found += ["small: " + p for p in fire_image_problems(
                rows, sw, sh, self.fire_colours, (small[0] - large[0], small[1] - large[1]))]
            # ...and below it the larger one's frame rows, which only the
            # larger one's scale explains.
            lw, lh = large[2] - large[0], large[3] - large[1]
            first_row = next(r for r in range(FIRE_HEIGHT)
                             if min(y for y in range(lh) if y * FIRE_HEIGHT // lh == r) >= sh)
            strip = [rows[y] for y in range(lh) if y * FIRE_HEIGHT // lh >= first_row]
            height = len(strip)
            lit = 0
            for y in range(0, height):
                row = strip[y]
                for x in range(lw):
                    rgb = harness.rgb(row, x)
                    if rgb not in self.fire_colours:
                        found.append(f"large: ({x}, {sh + y}) shows {rgb:06x}")
                        break
                    lit += rgb != 0
            if lit < lw * height // 4:
                found.append(f"large: only {lit} lit pixels below the small monitor")
            return found[:10]

        self.assertEqual(poll(problems, lambda p: not p, "both monitors' fire"), [])


class TwoMonitorSettings(SaverTestCase):
    """The monitors settings on the two heads Wine reports at the origin:
    spanned, one fire over their bounding rectangle, which is the larger
    head; the primary only, its fire and black on the rest."""

    def heads(self):
        _, monitors = self.monitor_layout()
        self.assertEqual(len(monitors), 2, monitors)
        return sorted(monitors, key=lambda m: (m[2] - m[0]) * (m[3] - m[1]))

    def test_spanned_is_one_fire_over_the_bounding_rectangle(self):
        small, large = self.heads()
        self.start_with({"Monitors": 1})
        lw, lh = large[2] - large[0], large[3] - large[1]
        # Where the default draws the smaller head's own fire, the spanned
        # one shows the larger picture's pixels.
        self.assertEqual(poll(lambda: fire_image_problems(grab(large), lw, lh, self.fire_colours),
                              lambda found: not found, "one fire over both heads"), [])
        self.end_full_screen()

    def test_the_primary_only_and_black_elsewhere(self):
        small, large = self.heads()
        self.start_with({"Monitors": 2})
        lw, lh = large[2] - large[0], large[3] - large[1]

        def problems():
            rows = grab(large)
            # Whichever head Wine calls the primary shows its fire; what of
            # the larger lies outside it is black.
            found = []
            for head in (small, large):
                w, h = head[2] - head[0], head[3] - head[1]
                these = fire_image_problems(rows, w, h, self.fire_colours, (head[0], head[1]))
                these += picture_rules.black_problems(rows, (w, 0, lw, lh))
                these += picture_rules.black_problems(rows, (0, h, w, lh))
                if not these:
                    return []
                found += these
            return found[:10]

        self.assertEqual(poll(problems, lambda p: not p, "the primary's fire, black elsewhere"), [])
        self.end_full_screen()


def x_window_origin(name):
    """Where the X window of that name lies on the X screen; None while
    there is none."""
    result = subprocess.run(["xwininfo", "-name", name], capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        return None
    fields = dict(line.strip().split(": ", 1) for line in result.stdout.splitlines()
                  if ": " in line)
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


class DisplayChanges(SaverTestCase):
    """A display mode change while the saver runs, in a virtual desktop (the
    one place Wine changes modes): the window covers the new virtual screen
    and every monitor shows the whole frame scaled to its new size."""

    DESKTOP = "CindrelDisplayModes"
    START = (1280, 1024)

    def setUp(self):
        super().setUp()
        self.addCleanup(self.desktop_gone)
        self.replace_driver(desktop=f"{self.DESKTOP},{self.START[0]}x{self.START[1]}")

    def desktop_gone(self):
        # The next test grabs the bare X screen, which the desktop covers.
        poll(lambda: x_window_origin(f"{self.DESKTOP} - Wine desktop"),
             lambda origin: origin is None, "the virtual desktop ends with its programs")

    def test_the_window_and_the_fire_follow_each_change(self):
        self.assertEqual(self.monitor_layout()[0], (0, 0, *self.START), "the desktop's first mode")
        # Inside every mode tried, so that no change moves the pointer.
        self.driver.cmd("pointer 100 100")
        self.start_full_screen()
        origin = x_window_origin(f"{self.DESKTOP} - Wine desktop")
        self.assertIsNotNone(origin, "the virtual desktop's X window")
        for width, height in ((1024, 768), (800, 600), self.START):
            with self.subTest(mode=(width, height)):
                self.assertEqual(self.driver.cmd(f"display-mode {width} {height}"), "0",
                                 "DISP_CHANGE_SUCCESSFUL")
                virtual, monitors = self.monitor_layout()
                self.assertEqual(virtual, (0, 0, width, height))
                poll(lambda: self.driver.ints("windowrect"), lambda rect: rect == virtual,
                     "the window covers the new virtual screen")
                for monitor in monitors:
                    left, top, right, bottom = monitor
                    on_x = (origin[0] + left, origin[1] + top, origin[0] + right,
                            origin[1] + bottom)
                    problems = poll(lambda: fire_image_problems(
                        grab(on_x), right - left, bottom - top, self.fire_colours),
                        lambda found: not found, f"the fire scaled to {monitor}")
                    self.assertEqual(problems, [], monitor)
        self.assertEqual(self.driver.cmd("alive"), "1", "no change ends the saver")


def run_two_monitors(args, rest):
    """The two-monitor case (or the tests named in rest) on its own Xvfb with
    two heads and in its own prefix, the prefix's Wine ended after."""
    with harness.Xvfb((800, 600), (1024, 768)):
        os.environ["WINEPREFIX"] = os.path.abspath(args.two_monitors)
        try:
            subprocess.run([args.wine_prefix_tool, args.two_monitors, *args.wine_arch],
                           check=True, timeout=900)
            wine_reg(args.wine, "add", r"HKCU\Software\Wine\X11 Driver", "/v", "UseXRandR", "/t",
                     "REG_SZ", "/d", "N", "/f")
            program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2,
                                    defaultTest=["TwoMonitors", "TwoMonitorSettings"],
                                    exit=False)
            return 0 if program.result.wasSuccessful() else 1
        finally:
            subprocess.run(["wineserver", "-k"], capture_output=True, timeout=120)


def main():
    parser = harness.argument_parser(__doc__)
    parser.add_argument("--saver", required=True, help="Cindrel.scr")
    parser.add_argument("--display-off-build", required=True,
                        help="the saver's display-off test build")
    parser.add_argument("--no-bitmap-build", required=True,
                        help="the saver's build whose render target cannot be made")
    parser.add_argument("--key-access", required=True,
                        help="e2e_key_access.exe, which makes a key nobody may read")
    parser.add_argument("--planted-library", required=True,
                        help="e2e_planted.dll, which marks where it was loaded from")
    parser.add_argument("--two-monitors", metavar="PREFIX",
                        help="run only the two-monitor case, in this Wine prefix")
    parser.add_argument("--wine-prefix-tool", help="the script that makes a Wine prefix")
    parser.add_argument("--wine-arch", nargs="*", default=[], help="win32 or win64 for the tool")
    args, rest = parser.parse_known_args()
    SaverTestCase.options = args
    if args.two_monitors:
        sys.exit(run_two_monitors(args, rest))
    harness.require_display_and_prefix()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, defaultTest=[
        "FullScreen", "Preview", "Settings", "SettingsOnTheScreen", "DialogPreview",
        "BadCommandLines",
        "DisplayChanges", "DisplayOff",
        "PlantedLibraries", "FailedStart", "UnreadableSettings"])


if __name__ == "__main__":
    main()
