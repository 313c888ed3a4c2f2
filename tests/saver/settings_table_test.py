"""The saver's copies of the settings, held against the one table: the
end-to-end suite's rows (what it stores, slides and chooses) and the
dialog's labels in the resource script. The store and the dialog read the
table themselves; these are the places a person could still write a range
or a name by hand.

usage: settings_table_test.py --table TOOL --saver-rc FILE [unittest options]
"""
import argparse
import re
import sys
import unittest

import settings_table


class SaverAgreesWithTable(unittest.TestCase):
    table = None
    rc = None

    def test_end_to_end_rows(self):
        import test_saver
        rows = {row.name: row for row in test_saver.SETTINGS}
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
    parser.add_argument("--saver-rc", required=True)
    args, rest = parser.parse_known_args()
    SaverAgreesWithTable.table = settings_table.load(args.table)
    with open(args.saver_rc, encoding="utf-8") as f:
        SaverAgreesWithTable.rc = f.read()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
