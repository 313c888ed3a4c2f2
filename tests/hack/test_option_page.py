"""The hack's option page (cindrel.xml, in xscreensaver's option format)
and its man page against the settings table and the hack's own parser:
every setting has its widget, with the table's label, range, default and
choices; every argument a widget can produce is accepted by the hack, and
a number just outside a slider's range is refused; the man page names
every option.

The parser is reached without a display: the hack reads its arguments in
order and answers --help only once those before it were good.

usage: test_option_page.py --hack CINDREL --table SETTINGS_TABLE --xml FILE --man FILE
"""
import argparse
import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import settings_table

ARGS = None


def parses(args):
    """Whether the hack accepts args (0 and its help), or refuses them (2)."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run([ARGS.hack, *args, "--help"], capture_output=True, text=True,
                            env=env, timeout=60)
    if result.returncode not in (0, 2):
        raise AssertionError(f"{args}: exit code {result.returncode}: {result.stderr}")
    return result.returncode == 0


def widget_args(widget):
    """Every argument list the widget can put on a command line."""
    if widget.tag == "select":
        return [option.get("arg-set", "").split() for option in widget.iter("option")]
    if widget.tag == "number":
        low, high = int(widget.get("low")), int(widget.get("high"))
        return [widget.get("arg").replace("%", str(n), 1).split() for n in range(low, high + 1)]
    if widget.tag == "boolean":
        return [widget.get("arg-set", "").split(), widget.get("arg-unset", "").split()]
    raise AssertionError(f"no arguments known for <{widget.tag}>")


class OptionPage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = ET.parse(ARGS.xml).getroot()
        cls.table = settings_table.load(ARGS.table)
        cls.widgets = [w for w in cls.root.iter() if w.tag in ("select", "number", "boolean")]

    def test_names_the_hack(self):
        self.assertEqual(self.root.tag, "screensaver")
        self.assertEqual(self.root.get("name"), "cindrel")
        self.assertEqual(self.root.get("_label"), "Cindrel")
        self.assertEqual([c.get("arg") for c in self.root.iter("command")], ["--root"])
        description = self.root.find("_description")
        self.assertIsNotNone(description)
        # As the stock hacks' pages: a link on a line of its own, and last
        # the authors and the year, which the settings show beside the name.
        lines = [line.strip() for line in description.text.strip().splitlines()]
        self.assertIn("https://example.org/cindrel/", lines)
        self.assertRegex(lines[-1], r"^Written by The Cindrel authors; 20\d\d\.$")
        # What the preview does with "As fast as possible" is said.
        self.assertRegex(" ".join(lines), r"preview[^.]*display's rate whatever")

    def test_every_setting_has_its_widget(self):
        by_id = {w.get("id"): w for w in self.widgets}
        self.assertEqual(sorted(by_id), sorted(row.option for row in self.table))
        self.assertEqual(len(by_id), len(self.widgets), "two widgets share an id")
        for row in self.table:
            widget = by_id[row.option]
            with self.subTest(row.option):
                if widget.tag != "select":  # a menu has no label of its own
                    self.assertEqual(widget.get("_label"), row.label)
                if row.kind == "choice":
                    self.assertEqual(widget.tag, "select")
                    options = list(widget.iter("option"))
                    self.assertEqual([o.get("id") for o in options], row.keys)
                    # A menu has no label: each entry says what it chooses.
                    self.assertEqual([o.get("_label") for o in options],
                                     [f"{name} {row.label.lower()}" for name in row.names])
                    for index, option in enumerate(options):
                        expected = None if index == row.default else f"--{row.option} {row.keys[index]}"
                        self.assertEqual(option.get("arg-set"), expected)
                elif row.kind == "number":
                    self.assertEqual(widget.tag, "number")
                    self.assertEqual(widget.get("type"), "slider")
                    self.assertEqual(widget.get("arg"), f"--{row.option} %")
                    self.assertEqual((int(widget.get("low")), int(widget.get("high")),
                                      int(widget.get("default"))),
                                     (row.lowest, row.highest, row.default))
                    # The slider's ends alike: two words, or two numbers.
                    ends = (widget.get("_low-label"), widget.get("_high-label"))
                    self.assertTrue(all(e.isalpha() for e in ends) or
                                    all(e.isdigit() for e in ends), ends)
                else:
                    self.assertEqual(widget.tag, "boolean")
                    # Off by default, so the box adds the switch when ticked.
                    self.assertEqual(row.default, 0)
                    self.assertEqual((widget.get("arg-set"), widget.get("arg-unset")),
                                     (f"--{row.option}", None))

    def test_every_argument_it_can_produce_is_accepted(self):
        for widget in self.widgets:
            for args in widget_args(widget):
                with self.subTest(widget=widget.get("id"), args=args):
                    self.assertTrue(parses(args))
        # All at once, as the dialog writes them, with the command's own.
        every = [c.get("arg") for c in self.root.iter("command")]
        for widget in self.widgets:
            every += max(widget_args(widget), key=len)
        self.assertTrue(parses(every), every)

    def test_sliders_end_where_the_parser_does(self):
        for widget in self.root.iter("number"):
            for outside in (int(widget.get("low")) - 1, int(widget.get("high")) + 1):
                args = widget.get("arg").replace("%", str(outside), 1).split()
                with self.subTest(args=args):
                    self.assertFalse(parses(args))

    def test_man_page_names_every_option(self):
        with open(ARGS.man, encoding="utf-8") as f:
            page = f.read().replace("\\-", "-")
        self.assertTrue(page.startswith(".TH CINDREL 6x "))
        synopsis = page.split(".SH SYNOPSIS", 1)[1].split(".SH", 1)[0]
        options = page.split(".SH OPTIONS", 1)[1].split(".SH", 1)[0]
        for option in [row.option for row in self.table] + [
                "root", "window", "window-id", "display", "install", "visual", "mono", "pair",
                "seed", "checksum", "help", "version"]:
            with self.subTest(option):
                self.assertIn(f"--{option}", synopsis)
                self.assertIn(f"--{option}", options)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--hack", "--table", "--xml", "--man"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
