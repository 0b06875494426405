"""Shows what tavrel-filter changed: for each workbook given, the cells of the filtered
column whose content differs between the source and its filtered copy, before and after.
Takes the same arguments as tavrel-filter and ignores the options that do not matter here."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xlsx_reader import column_cells, describe  # noqa: E402

FILTERED_INFIX = "_已过滤"
SHOWN_PER_FILE = 12


def filtered_path(path):
    """The engine's output name: the mark goes before a workbook extension, or the mark and
    ".xlsx" are appended; folders never change."""
    for extension in (".xlsx", ".xlsm", ".xltx", ".xltm"):
        if path.lower().endswith(extension):
            stem = len(path) - len(extension)
            return path[:stem] + FILTERED_INFIX + path[stem:]
    return path + FILTERED_INFIX + ".xlsx"


def show(path, sheet, column):
    output = filtered_path(path)
    if output == path or not os.path.isfile(output):
        print(f"{path}: no filtered copy")
        return
    before = {c.ref: c for c in column_cells(path, sheet, column)}
    after = column_cells(output, sheet, column)
    changed = [c for c in after if c.ref not in before or describe(before[c.ref]) != describe(c)]
    print(f"{path}\n  -> {output}\n  sheet {sheet}, column {column.upper()}: "
          f"{len(changed)} of {len(after)} cells changed")
    for cell in changed[:SHOWN_PER_FILE]:
        old = describe(before[cell.ref]) if cell.ref in before else f"{cell.ref:<5} (no cell)"
        print(f"  before  {old}\n  after   {describe(cell)}")
    if len(changed) > SHOWN_PER_FILE:
        print(f"  ... and {len(changed) - SHOWN_PER_FILE} more")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sheet", type=int, default=1)
    parser.add_argument("--column", default="A")
    parser.add_argument("files", nargs="*")
    args, _ = parser.parse_known_args()
    for path in args.files:
        if path.endswith(".xlsx") and os.path.isfile(path):
            try:
                show(path, args.sheet, args.column)
            except Exception as error:  # a damaged workbook: say so and go on
                print(f"{path}: cannot show the changes ({error})")


if __name__ == "__main__":
    main()
