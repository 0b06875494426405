"""Shows what tavrel-filter did, from the JSON lines it printed with --json --list-changes:
for each workbook where its copy went (or that nothing was written, or why it failed), what
changed, and for the first cells of each sheet that changed their runs before (font and size, read from the
source) and after (read back from the copy, or the text a dry run would write). The copy is
read independently of the CLI, and a cell whose copy differs from what the CLI listed is
reported as a mismatch (exit status 1).

    python3 tools/show_changes.py RECORDS.jsonl"""

import argparse
import json
import os
import re
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xlsx_reader import column_cells, describe, sheet_names  # noqa: E402

SHOWN_PER_SHEET = 12


class ColumnCache:
    """The cells of each (sheet name, column) of one workbook, read once."""

    def __init__(self, path):
        self.path = path
        self.names = sheet_names(path)
        self.columns = {}

    def cell(self, sheet, ref):
        column = re.match(r"[A-Z]+", ref).group(0)
        key = (sheet, column)
        if key not in self.columns:
            number = self.names.index(sheet) + 1
            self.columns[key] = {c.ref: c for c in column_cells(self.path, number, column)}
        return self.columns[key].get(ref)


def runs_of(cell):
    """A cell's runs with their fonts and sizes, or its kind and value, without its reference."""
    return describe(cell)[len(cell.ref):].strip()


def outcome_line(record):
    if record.get("skipped"):
        return f"  passed over: {record['reason'].replace('_', ' ')}"
    if record["result"] != 0:
        detail = f" ({record['detail']})" if record.get("detail") else ""
        return f"  failed: {record['result_name']}, {record['reason'] or 'no reason'}{detail}"
    if record["dry_run"]:
        return "  dry run: nothing written"
    return f"  -> {record['output']}"


def stats_line(record):
    emptied, dry = record["cells_emptied"], record["dry_run"]
    lost = f" ({emptied:,} {'would lose' if dry else 'lost'} all their text)" if emptied else ""
    # rows_walked counts each sheet's rows once per column walked: the cells visited
    return (f"  {record['rows_walked']:,} cells walked, {record['cells_changed']:,} cells "
            f"{'would change' if dry else 'changed'}{lost}, "
            f"{record['characters_removed']:,} characters removed")


def padded(text, width):
    """`text` padded to `width` columns of a terminal, where East Asian characters take two."""
    used = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
    return text + " " * max(width - used, 0)


def show(record):
    """Prints one file's story; returns the number of cells whose copy differs from the list."""
    print(record["path"])
    print(outcome_line(record))
    if record.get("skipped") or record["result"] != 0:
        return 0
    print(stats_line(record))
    changes = record.get("changes", [])
    source = ColumnCache(record["path"])
    copy = ColumnCache(record["output"]) if record["output"] else None
    mismatches = hidden = 0
    shown = {}  # per sheet
    for change in changes:
        written = copy.cell(change["sheet"], change["cell"]) if copy else None
        if copy and (written is None or written.text != change["after"]):
            mismatches += 1
            print(f"  MISMATCH {change['sheet']}!{change['cell']}: the copy holds "
                  f"{written.text if written else None!r}, the CLI listed {change['after']!r}")
        shown[change["sheet"]] = shown.get(change["sheet"], 0) + 1
        if shown[change["sheet"]] > SHOWN_PER_SHEET:
            hidden += 1
            continue
        before = source.cell(change["sheet"], change["cell"])
        place = f"{change['sheet']}!{change['cell']}"
        print(f"  {padded(place, 12)} before  "
              f"{runs_of(before) if before else repr(change['before'])}")
        print(f"  {padded('', 12)} after   "
              f"{runs_of(written) if written else repr(change['after'])}")
    if hidden:
        print(f"  ... and {hidden} more")
    if record["cells_emptied"]:
        print("  Cells that lost all their text held plain text or numbers, or runs without a "
              "size of their own\n  or below the minimum: --as-shown counts such text at the "
              "size it is shown.")
    return mismatches


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("records", help="the JSON lines of tavrel-filter --json --list-changes")
    args = parser.parse_args()
    mismatches = 0
    with open(args.records, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            record = json.loads(line)
            try:
                mismatches += show(record)
            except Exception as error:  # a workbook the reader cannot read: say so and go on
                print(f"  cannot show the cells ({error})")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
