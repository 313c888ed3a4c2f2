"""The saver's copies of the settings, held against the one table: the
end-to-end suite's rows (what it stores, slides and chooses), the saver's
own table of rows that its store and its dialog loop over, and the
dialog's controls in the resource script (each setting's control, its kind,
its label and mnemonic, what its range needs of it). The store and the
dialog read the tables themselves; these are the places a person could
still write a range, a name or a control by hand.

usage: settings_table_test.py --table TOOL --saver-rows TOOL --saver-rc FILE
                              [unittest options]

The saver's resource.h and dialog.cpp are read from beside saver.rc.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import unittest

import settings_table


def defines(header):
    """A header's #define NAME NUMBER lines: name -> number."""
    return {name: int(value) for name, value in
            re.findall(r"^#define\s+(\w+)\s+(\d+)\s*$", header, re.MULTILINE)}


def rc_fields(text):
    """One statement's arguments, split at the commas outside quotes."""
    fields, field, quoted = [], "", False
    for c in text:
        if c == '"':
            quoted = not quoted
        if c == "," and not quoted:
            fields.append(field.strip())
            field = ""
        else:
            field += c
    fields.append(field.strip())
    return fields


class Control:
    """One statement of a dialog template: its statement (LTEXT, COMBOBOX,
    CONTROL...), text (None where the statement takes none), id, window
    class (for CONTROL), style words, and x, y, width, height."""

    TEXTLESS = {"COMBOBOX", "LISTBOX", "EDITTEXT", "SCROLLBAR"}

    def __init__(self, statement, fields, ids):
        self.statement = statement
        if statement not in self.TEXTLESS:
            self.text = fields.pop(0).strip('"')
        else:
            self.text = None
        ident = fields.pop(0)
        self.id = ids.get(ident, None) if not re.fullmatch(r"-?\d+", ident) else int(ident)
        self.window_class = fields.pop(0) if statement == "CONTROL" else None
        style = fields.pop(0) if statement == "CONTROL" else None
        self.x, self.y, self.width, self.height = (int(f) for f in fields[:4])
        if style is None and len(fields) > 4:
            style = fields[4]
        self.style = set(re.split(r"\s*\|\s*", style)) if style else set()

    def __repr__(self):
        return f"Control({self.statement} {self.text!r} {self.id})"


def dialog_controls(rc, name, ids):
    """The controls of the dialog template `name`, in their order there."""
    block = re.search(rf"^{name}\s+DIALOGEX\b.*?^BEGIN\s*$(.*?)^END\s*$", rc,
                      re.MULTILINE | re.DOTALL)
    assert block, f"no dialog {name} in the resource script"
    controls = []
    for line in block.group(1).splitlines():
        line = re.sub(r"/\*.*?\*/", "", line).strip()
        if line:
            statement, rest = line.split(None, 1)
            controls.append(Control(statement, rc_fields(rest), ids))
    return controls


# A drop-down list's closed field and each line of its list, in dialog
# units: Windows' layout guidelines give the field 14, and a line of the
# dialog's font is 8 (a dialog unit being an eighth of the font's height).
LIST_FIELD_DLU, LIST_LINE_DLU = 14, 8
# Ticks closer than this on a slider run together into a bar.
TICK_SPACING_DLU = 4


class SaverAgreesWithTable(unittest.TestCase):
    table = None
    rows = None
    rc = None
    resource_h = None
    dialog_cpp = None

    def controls(self):
        return dialog_controls(self.rc, "Settings", defines(self.resource_h))

    def control_of(self, controls, ident):
        """The one control with id ident and the control before it."""
        found = [i for i, control in enumerate(controls) if control.id == ident]
        self.assertEqual(len(found), 1, f"one control with id {ident}")
        return controls[found[0]], controls[found[0] - 1]

    def test_each_setting_has_one_row_and_one_control(self):
        # Every row of the look's table once, in the table's own words, and
        # no control shared by two rows.
        look_rows = [row["look"] for row in self.rows if row.get("look") is not None]
        self.assertEqual(sorted(look_rows), list(range(len(self.table))))
        for row in self.rows:
            with self.subTest(row["stored"]):
                self.assertIsNotNone(row["stored"], "a row without a setting")
                if row.get("look") is not None:
                    setting = self.table[row["look"]]
                    self.assertEqual(
                        (row["stored"], row["label"], row["kind"], row["lowest"],
                         row["highest"], row["default"], row.get("names")),
                        (setting.stored, setting.label, setting.kind, setting.lowest,
                         setting.highest, setting.default, setting.names))
        controls = [row["control"] for row in self.rows]
        self.assertEqual(len(set(controls)), len(controls), "two rows share a control")

    def test_each_control_is_of_its_settings_kind_and_fits_its_range(self):
        controls = self.controls()
        for row in self.rows:
            with self.subTest(row["stored"]):
                control, _ = self.control_of(controls, row["control"])
                self.check_control(row, control)
                if row["value_text"]:
                    told, _ = self.control_of(controls, row["value_text"])
                    self.assertEqual((row["kind"], told.statement), ("number", "LTEXT"),
                                     "a slider's value told in a text")
                    self.assertEqual(re.findall(r"%.", row["value_format"]), ["%d"])

    def check_control(self, row, control):
        span = row["highest"] - row["lowest"]
        if row["kind"] == "choice":
            self.assertEqual(control.statement, "COMBOBOX")
            self.assertTrue({"CBS_DROPDOWNLIST", "WS_TABSTOP"} <= control.style)
            # The dropped list shows every choice without scrolling.
            self.assertGreaterEqual(control.height, LIST_FIELD_DLU + LIST_LINE_DLU * (span + 1))
        elif row["kind"] == "number":
            self.assertEqual((control.statement, control.window_class),
                             ("CONTROL", "TRACKBAR_CLASSA"))
            self.assertTrue({"TBS_HORZ", "WS_TABSTOP"} <= control.style)
            self.assertTrue(1 <= row["page"] <= span, f"page {row['page']} of {span}")
            if "TBS_AUTOTICKS" in control.style:
                self.assertGreaterEqual(control.width / span, TICK_SPACING_DLU,
                                        "a tick at each value, too close together")
        else:
            # A check box takes the tab stop unless told otherwise.
            self.assertEqual(control.statement, "AUTOCHECKBOX")
            self.assertNotIn("NOT WS_TABSTOP", control.style)
        if row["kind"] != "number":
            self.assertEqual((row["page"], row["value_text"]), (0, 0))

    def test_each_control_is_labelled_with_its_settings_label_and_a_mnemonic(self):
        # A check box carries its label; a list's or a slider's is the text
        # just before it, whose mnemonic moves the focus on to it.
        controls = self.controls()
        mnemonics = [m.lower() for c in controls if c.text for m in re.findall(r"&(\w)", c.text)]
        self.assertEqual(len(set(mnemonics)), len(mnemonics), "a mnemonic used twice")
        for row in self.rows:
            with self.subTest(row["stored"]):
                control, before = self.control_of(controls, row["control"])
                label = control if row["kind"] == "switch" else before
                if row["kind"] != "switch":
                    self.assertEqual(label.statement, "LTEXT")
                self.assertEqual(label.text.count("&"), 1, f"one mnemonic in {label.text!r}")
                shown = re.sub(r"[&:]", "", label.text)
                self.assertTrue(shown == row["label"] or shown.startswith(row["label"] + " "),
                                f"{label.text!r} for {row['label']!r}")

    def test_the_dialog_wires_every_setting_through_the_rows(self):
        # The dialog reaches a setting's control only through its row: no
        # control of a row is named in its code, so a new row needs none.
        names = {number: name for name, number in defines(self.resource_h).items()}
        for row in self.rows:
            for ident in (row["control"], row["value_text"]):
                if ident:
                    with self.subTest(names.get(ident, ident)):
                        self.assertIn(ident, names)
                        self.assertIsNone(re.search(rf"\b{names[ident]}\b", self.dialog_cpp),
                                          f"dialog.cpp names {names[ident]}")
        self.assertRegex(self.dialog_cpp, r"\bSETTING_ROWS\b")

    def test_end_to_end_rows(self):
        import test_saver
        rows = {row.name: row for row in test_saver.SETTINGS}
        for row in self.rows:
            with self.subTest(row["stored"], control=True):
                self.assertIn(row["stored"], rows)
                self.assertEqual(rows[row["stored"]].control, row["control"])
                if row.get("look") is None:
                    self.assertEqual(
                        (rows[row["stored"]].lowest, rows[row["stored"]].highest,
                         rows[row["stored"]].default, tuple(rows[row["stored"]].names or ())),
                        (row["lowest"], row["highest"], row["default"],
                         tuple(row.get("names") or ())))
        for setting in self.table:
            with self.subTest(setting.stored):
                self.assertIn(setting.stored, rows)
                row = rows[setting.stored]
                self.assertEqual((row.lowest, row.highest, row.default),
                                 (setting.lowest, setting.highest, setting.default))
                for value in row.tried:
                    self.assertIn(value, setting.values())
                if setting.kind == "choice":
                    self.assertEqual(tuple(row.names), tuple(setting.names))

    def test_dialog_labels(self):
        # A label as the dialog shows it: its mnemonic's & and a colon gone.
        shown = {re.sub(r"[&:]", "", text) for text in re.findall(r'"([^"]*)"', self.rc)}
        for setting in self.table:
            with self.subTest(setting.option):
                self.assertTrue(any(text == setting.label or text.startswith(setting.label + " ")
                                    for text in shown),
                                f"no control labelled {setting.label!r} in the dialog")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--saver-rows", required=True)
    parser.add_argument("--saver-rc", required=True)
    args, rest = parser.parse_known_args()
    SaverAgreesWithTable.table = settings_table.load(args.table)
    SaverAgreesWithTable.rows = json.loads(subprocess.run(
        [args.saver_rows], check=True, capture_output=True, text=True, timeout=60).stdout)
    saver = os.path.dirname(os.path.abspath(args.saver_rc))
    for attribute, name in (("rc", "saver.rc"), ("resource_h", "resource.h"),
                            ("dialog_cpp", "dialog.cpp")):
        with open(os.path.join(saver, name), encoding="utf-8") as f:
            setattr(SaverAgreesWithTable, attribute, f.read())
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
