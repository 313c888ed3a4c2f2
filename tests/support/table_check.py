"""Runs a benchmark and checks that it printed its table: a Markdown table
whose header has the given columns (each header cell starting with the
name given), with at least the given number of rows,
each with a cell per column and a number wherever the alignment row marks
the column as right-aligned (a figure), and no cell of a column holding a
value named by --never (a verdict the benchmark prints when what it ran
did not do what it must, such as a wrong screen). It judges no figure: how fast is
for the benchmark's reader, that the benchmark still runs and reports is
for the test suite.

usage: table_check.py --columns NAME ... [--rows N] [--never COLUMN=VALUE ...]
                      -- COMMAND ...

The command's output is passed through; the exit code is the command's when
it fails, 1 when the table is missing or malformed, else 0.
"""
import argparse
import re
import subprocess
import sys

FIGURE = re.compile(r"^-?\d+(\.\d+)?(×| µs)?$")


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def table_problems(text, columns, least_rows, never=()):
    """What is wrong with the table headed by columns in text; empty when
    it is there and whole."""
    lines = text.splitlines()
    for n, line in enumerate(lines):
        header = cells(line) if line.startswith("|") else []
        if len(header) == len(columns) and all(map(str.startswith, header, columns)):
            break
    else:
        return [f"no table headed {' | '.join(columns)}"]
    if n + 1 >= len(lines) or not re.fullmatch(r"\|(\s*:?-+:?\s*\|)+", lines[n + 1].strip()):
        return ["the header is not followed by an alignment row"]
    alignment = cells(lines[n + 1])
    if len(alignment) != len(columns):
        return [f"the alignment row has {len(alignment)} cells for {len(columns)} columns"]
    figures = [a.endswith(":") and not a.startswith(":") for a in alignment]
    rows = []
    for line in lines[n + 2:]:
        if not line.startswith("|"):
            break
        rows.append(cells(line))
    problems = []
    if len(rows) < least_rows:
        problems.append(f"{len(rows)} rows, fewer than {least_rows}")
    for row in rows:
        if len(row) != len(columns):
            problems.append(f"row {row} has {len(row)} cells for {len(columns)} columns")
            continue
        problems += [f"row {row}: {column} {cell!r} is not a figure"
                     for column, cell, figure in zip(columns, row, figures)
                     if figure and not FIGURE.match(cell)]
        problems += [f"row {row}: {column} is {cell!r}"
                     for column, cell in zip(columns, row) if (column, cell) in never]
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--columns", nargs="+", required=True)
    parser.add_argument("--rows", type=int, default=1)
    parser.add_argument("--never", nargs="+", default=[], metavar="COLUMN=VALUE")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    sys.stdout.write(result.stdout)
    if result.returncode != 0:
        print(f"{command[0]} ended with {result.returncode}", file=sys.stderr)
        return result.returncode
    never = [tuple(item.split("=", 1)) for item in args.never]
    problems = table_problems(result.stdout, args.columns, args.rows, never)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
