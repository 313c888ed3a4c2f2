"""The look's settings table as the hosts' tests read it: the rows that
build/native/bin/settings_table prints from picture/look.cpp, so that no
suite keeps a copy of a range, a default or a name of its own.

    rows = settings_table.load(TOOL)     # a list of Setting, in table order
    by_option = {row.option: row for row in rows}
"""
import json
import subprocess


class Setting:
    """One row: stored (the registry's name), option (the command line's and
    the address's), label, help, kind ("switch", "number" or "choice"),
    lowest, highest, default, and for a choice names and keys."""

    def __init__(self, row):
        self.stored, self.option, self.label = row["stored"], row["option"], row["label"]
        self.help, self.kind = row["help"], row["kind"]
        self.lowest, self.highest, self.default = row["lowest"], row["highest"], row["default"]
        self.names, self.keys = row.get("names"), row.get("keys")

    def values(self):
        """Every value the setting takes."""
        return range(self.lowest, self.highest + 1)

    def __repr__(self):
        return f"Setting({self.option})"


def load(tool):
    """The table, read from the settings_table tool at path tool."""
    out = subprocess.run([tool], check=True, capture_output=True, text=True, timeout=60).stdout
    return [Setting(row) for row in json.loads(out)]
