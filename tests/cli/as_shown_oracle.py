#!/usr/bin/env python3
"""An oracle for `tavrel-filter --as-shown` that owes nothing to the engine.

    as_shown_oracle.py [--min-size X ...] [--column LETTERS] [--sheet N] [--cli PATH] FILE...

For each workbook, LibreOffice converts the source to flat OpenDocument (`.fods`), where every
text span's automatic style carries the size LibreOffice resolved for it, and cell, column,
row and default styles carry theirs. From that alone the oracle computes the text each cell of
the column should keep at a minimum size, then compares it with the cells of the CLI's output,
read straight from its ZIP. The source's own XML is read too, by the spreadsheet format's
rule (the run's size, else the cell's style, the row's when the row has a custom format, the
column's, the default style, the default font): where LibreOffice and that rule disagree, a
cell whose output follows the format is counted as explained, with the reason, not as a fault.

With no column given, the column with the most rich-text cells (of the sheet given, else of
any sheet) is used. Without
--min-size, the sizes are chosen from those the column holds. Exit status 1 when a cell
differs from both LibreOffice's and the format's expectation, 77 when soffice or the CLI is
missing (or the CLI has no --as-shown). --sources-only runs without the CLI: the format's rule
stands in for its output, which compares LibreOffice's sizes with the format's.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

SKIPPED = 77

ODF = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRICT_REL = "http://purl.oclc.org/ooxml/officeDocument/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def q(prefix, name):
    return "{%s}%s" % (ODF[prefix], name)


def column_number(letters):
    number = 0
    for c in letters.upper():
        number = number * 26 + ord(c) - 64
    return number


def split_ref(ref):
    m = re.fullmatch(r"\$?([A-Za-z]+)\$?(\d+)", ref or "")
    return (column_number(m.group(1)), int(m.group(2))) if m else (None, None)


def points(value):
    """An ODF length as points ('11pt', '0.1528in'); None for percentages or nothing."""
    m = re.fullmatch(r"([0-9.]+)(pt|in|cm|mm|pc|px)?", value or "")
    if not m:
        return None
    factor = {"pt": 1, None: 1, "in": 72, "cm": 72 / 2.54, "mm": 72 / 25.4, "pc": 12,
              "px": 0.75}[m.group(2)]
    return round(float(m.group(1)) * factor, 2)


# --- script of a character: LibreOffice keeps one size per script (Latin, Asian, complex)


def script_of(ch):
    o = ord(ch)
    if (0x1100 <= o <= 0x11FF or 0x2E80 <= o <= 0x9FFF or 0xA960 <= o <= 0xA97F
            or 0xAC00 <= o <= 0xD7FF or 0xF900 <= o <= 0xFAFF or 0xFE30 <= o <= 0xFE4F
            or 0xFF00 <= o <= 0xFFEF or 0x20000 <= o <= 0x3FFFF):
        return "asian"
    if 0x0590 <= o <= 0x08FF or 0x0900 <= o <= 0x0DFF or 0x0E00 <= o <= 0x0EFF:
        return "complex"
    return "western"


# --- the flat OpenDocument side


class FlatOds:
    """Cells of a flat OpenDocument spreadsheet with the size LibreOffice shows each span at."""

    SIZE_ATTRS = {"western": q("fo", "font-size"), "asian": q("style", "font-size-asian"),
                  "complex": q("style", "font-size-complex")}

    def __init__(self, path):
        self.root = ET.parse(path).getroot()
        self.styles = {}  # (family, name) -> (parent name, {script: pt})
        self.defaults = {}  # family -> {script: pt}
        for holder in ("styles", "automatic-styles"):
            for node in self.root.iter(q("office", holder)):
                for style in node.findall(q("style", "style")):
                    key = (style.get(q("style", "family")), style.get(q("style", "name")))
                    self.styles[key] = (style.get(q("style", "parent-style-name")),
                                        self._sizes(style))
                for style in node.findall(q("style", "default-style")):
                    self.defaults[style.get(q("style", "family"))] = self._sizes(style)
        # the sheets only: a chart in a cell holds a table of its own
        self.tables = [t for sheet in self.root.iter(q("office", "spreadsheet"))
                       for t in sheet.findall(q("table", "table"))]

    def _sizes(self, style):
        props = style.find(q("style", "text-properties"))
        if props is None:
            return {}
        sizes = {}
        for script, attr in self.SIZE_ATTRS.items():
            pt = points(props.get(attr))
            if pt is not None:
                sizes[script] = pt
        return sizes

    def cell_sizes(self, name):
        """Sizes per script of a cell style, through its parents to the default style."""
        sizes = {}
        seen = set()
        while name and name not in seen:
            seen.add(name)
            parent, own = self.styles.get(("table-cell", name), (None, {}))
            for script, pt in own.items():
                sizes.setdefault(script, pt)
            name = parent
        for script, pt in self.defaults.get("table-cell", {}).items():
            sizes.setdefault(script, pt)
        return sizes

    def span_sizes(self, name, inherited):
        own = self.styles.get(("text", name), (None, {}))[1] if name else {}
        return {**inherited, **own}

    def column_cells(self, sheet, column, name=None):
        """{row: cell} of one column of the sheet named `name` (else the sheet-th); a cell is a
        dict with kind, runs [(text, sizes per script)], formula and the rows it spans."""
        named = [t for t in self.tables if name is not None and t.get(q("table", "name")) == name]
        table = named[0] if named else self.tables[sheet - 1]
        column_styles = []
        for node in self._members(table, "table-column"):
            repeat = int(node.get(q("table", "number-columns-repeated"), "1"))
            style = node.get(q("table", "default-cell-style-name"))
            column_styles.extend([style] * min(repeat, max(0, column - len(column_styles))))
            if len(column_styles) >= column:
                break
        column_style = column_styles[column - 1] if len(column_styles) >= column else None
        cells = {}
        row = 0
        for row_node in self._members(table, "table-row"):
            repeat = int(row_node.get(q("table", "number-rows-repeated"), "1"))
            row_style = row_node.get(q("table", "default-cell-style-name"))
            found = self._cell_at(row_node, column)
            row += 1
            if found is not None and repeat < 1000:
                for r in range(row, row + repeat):
                    cells[r] = self._read_cell(found, row_style or column_style)
            row += repeat - 1
        return cells

    @classmethod
    def _members(cls, node, name):
        """The table's rows or columns, through their groups, in order."""
        for child in node:
            if child.tag == q("table", name):
                yield child
            elif child.tag in (q("table", name + "-group"), q("table", name + "s"),
                               q("table", "table-header-" + name[6:] + "s")):
                yield from cls._members(child, name)

    @staticmethod
    def _cell_at(row_node, column):
        at = 0
        for cell in row_node:
            if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
                continue
            at += int(cell.get(q("table", "number-columns-repeated"), "1"))
            if at >= column:
                return cell
        return None

    def _read_cell(self, cell, default_style):
        covered = cell.tag == q("table", "covered-table-cell")
        style = cell.get(q("table", "style-name")) or default_style
        sizes = self.cell_sizes(style or "Default")
        runs = []
        paragraphs = cell.findall(q("text", "p"))
        for i, p in enumerate(paragraphs):
            if i:
                runs.append(("\n", None))  # a line break: its size is the neighbours'
            self._walk(p, sizes, runs)
        return {
            "kind": "covered" if covered else cell.get(q("office", "value-type"), "empty"),
            "formula": cell.get(q("table", "formula")),
            "rows": int(cell.get(q("table", "number-rows-spanned"), "1")),
            "runs": runs,
            "cell_size": sizes.get("western"),
        }

    def _walk(self, node, sizes, runs):
        if node.text:
            runs.append((node.text, sizes))
        for child in node:
            tag = child.tag
            if tag == q("text", "span"):
                self._walk(child, self.span_sizes(child.get(q("text", "style-name")), sizes), runs)
            elif tag == q("text", "s"):
                runs.append((" " * int(child.get(q("text", "c"), "1")), sizes))
            elif tag == q("text", "tab"):
                runs.append(("\t", sizes))
            elif tag == q("text", "line-break"):
                runs.append(("\n", sizes))
            elif tag in (q("office", "annotation"), q("text", "note")):
                pass
            else:  # links and other inline wrappers
                self._walk(child, sizes, runs)
            if child.tail:
                runs.append((child.tail, sizes))


def keep_from_ods(runs, min_size):
    """The text of spans shown at `min_size` or more, each character at its script's size. A
    paragraph break stays when a character on either side of it stays."""
    chars = []
    for text, sizes in runs:
        for ch in text:
            if sizes is None:
                chars.append((ch, None))
            else:
                size = sizes.get(script_of(ch), sizes.get("western"))
                chars.append((ch, size is not None and size >= min_size))
    out = []
    for i, (ch, kept) in enumerate(chars):
        if kept is None:
            before = next((k for _, k in reversed(chars[:i]) if k is not None), False)
            after = next((k for _, k in chars[i + 1:] if k is not None), False)
            kept = before or after
        if kept:
            out.append(ch)
    return "".join(out)


# --- the spreadsheet format's side (the source and the output, read from their ZIPs)


def unescape_x(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


class Xlsx:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.names = {n.lower().lstrip("/").replace("\\", "/"): n for n in self.zip.namelist()}
        workbook = self._xml("xl/workbook.xml")
        self.ns = workbook.tag[1:].split("}")[0] if workbook is not None else MAIN
        rels = self._rels("xl/workbook.xml")
        self.sheets, self.sheet_names = [], []
        for sheet in workbook.iter("{%s}sheet" % self.ns):
            self.sheet_names.append(sheet.get("name"))
            rid = sheet.get("{%s}id" % REL) or sheet.get("{%s}id" % STRICT_REL)
            self.sheets.append(rels.get(rid))
        sst_part = next((t for t in rels.values() if t and t.lower().endswith("sharedstrings.xml")),
                        "xl/sharedStrings.xml")
        self.strings = []
        sst = self._xml(sst_part)
        if sst is not None:
            self.strings = [self._runs(si) for si in sst.findall(self._q("si"))]
        self._read_styles()

    def _q(self, name):
        return "{%s}%s" % (self.ns, name)

    def _xml(self, name):
        real = self.names.get(name.lower())
        return ET.fromstring(self.zip.read(real)) if real else None

    def _rels(self, part):
        folder, base = part.rsplit("/", 1)
        rels = self._xml("%s/_rels/%s.rels" % (folder, base))
        out = {}
        for rel in (rels if rels is not None else []):
            target = rel.get("Target", "")
            if target.startswith("/"):
                target = target[1:]
            else:
                parts = folder.split("/")
                for piece in target.split("/"):
                    if piece == "..":
                        parts.pop()
                    elif piece not in ("", "."):
                        parts.append(piece)
                target = "/".join(parts)
            out[rel.get("Id")] = target
        return out

    def _runs(self, si):
        """[(text, run size or None, has run properties)] of a string item, phonetic runs left
        out; a plain item is one run without properties."""
        runs = []
        for child in si:
            if child.tag == self._q("t"):
                runs.append((unescape_x(child.text or ""), None, False))
            elif child.tag == self._q("r"):
                rpr = child.find(self._q("rPr"))
                sz = rpr.find(self._q("sz")) if rpr is not None else None
                size = float(sz.get("val")) if sz is not None and sz.get("val") else None
                text = "".join(unescape_x(t.text or "") for t in child.findall(self._q("t")))
                runs.append((text, size, rpr is not None))
        return runs

    def _read_styles(self):
        styles = self._xml("xl/styles.xml")
        self.font_sizes, self.xf_fonts = [], []
        if styles is None:
            return
        fonts = styles.find(self._q("fonts"))
        for font in (fonts if fonts is not None else []):
            sz = font.find(self._q("sz"))
            self.font_sizes.append(float(sz.get("val")) if sz is not None else None)
        xfs = styles.find(self._q("cellXfs"))
        for xf in (xfs if xfs is not None else []):
            self.xf_fonts.append(int(xf.get("fontId", "0")))

    def style_size(self, xf):
        """The size of cellXfs[xf]'s font, else the default font's; 11 when neither has one."""
        default = self.font_sizes[0] if self.font_sizes and self.font_sizes[0] else 11.0
        if xf is None or xf >= len(self.xf_fonts):
            return default
        font = self.xf_fonts[xf]
        size = self.font_sizes[font] if font < len(self.font_sizes) else None
        return size if size is not None else default

    def column_cells(self, sheet, column):
        """{row: cell} of one column: kind, value text, runs, and the format's size for a run
        without one (the cell's style, the row's with a custom format, the column's, else 0)."""
        root = self._xml(self.sheets[sheet - 1])
        column_style = None
        for col in root.iter(self._q("col")):
            if int(col.get("min", "0")) <= column <= int(col.get("max", "0")) and col.get("style"):
                column_style = int(col.get("style"))
        cells = {}
        last_row = 0
        for row in root.iter(self._q("row")):
            number = int(row.get("r")) if row.get("r") else last_row + 1
            last_row = number
            # an XML Schema boolean, white space at its edges allowed
            custom = (row.get("customFormat") or "").strip() in ("1", "true")
            row_style = int(row.get("s", "0")) if custom else None
            last_column = 0
            for c in row.findall(self._q("c")):
                col, _ = split_ref(c.get("r"))
                col = col or last_column + 1
                last_column = col
                if col != column:
                    continue
                own = c.get("s")
                xf = int(own) if own is not None else (
                    row_style if row_style is not None else (column_style or 0))
                cells[number] = self._read_cell(c, xf)
        return cells

    def _read_cell(self, c, xf):
        kind = c.get("t", "n")
        v = c.find(self._q("v"))
        value = v.text if v is not None else None
        runs = None
        if kind == "s" and value is not None and value.strip().isdigit() and \
                int(value) < len(self.strings):
            runs = self.strings[int(value)]
        elif kind == "inlineStr":
            inline = c.find(self._q("is"))
            runs = self._runs(inline) if inline is not None else []
        return {"kind": kind, "value": value, "runs": runs, "xf": xf,
                "formula": c.find(self._q("f")) is not None, "shown_size": self.style_size(xf)}

    def merged_rows(self, sheet, column):
        """Rows of the column that lie in a merged range of more than one row."""
        root = self._xml(self.sheets[sheet - 1])
        rows = set()
        for m in root.iter(self._q("mergeCell")):
            first, _, last = (m.get("ref") or "").partition(":")
            c1, r1 = split_ref(first)
            c2, r2 = split_ref(last or first)
            if c1 and c2 and c1 <= column <= c2 and r2 > r1:
                rows.update(range(r1, r2 + 1))
        return rows


def text_of(cell):
    if cell is None:
        return None
    if cell["runs"] is not None:
        return "".join(text for text, _, _ in cell["runs"])
    return cell["value"]


def keep_by_format(cell, min_size):
    """The text the format's rule keeps: a run's own size, else the size the cell shows."""
    return "".join(text for text, size, _ in cell["runs"]
                   if (size if size is not None else cell["shown_size"]) >= min_size)


def size_mismatch_reason(source_cell, ods_cell, by_lo, by_format):
    """Why LibreOffice's text differs from the format's."""
    if by_lo.replace("\n", "") == by_format.replace("\n", ""):
        return "a line break's own size: the flat file ends a paragraph there, without a size"
    ods_sizes = [s.get("western") for t, s in ods_cell["runs"] if s and t.strip()]
    runs = [run for run in source_cell["runs"] if run[0].strip()]
    reasons = []
    if len(runs) == len(ods_sizes):  # one span per run: compare them pairwise
        for (text, size, has_props), shown in zip(runs, ods_sizes):
            want = size if size is not None else source_cell["shown_size"]
            if size is None and shown is not None and abs(shown - want) > 0.01:
                reasons.append("run with properties but no size" if has_props
                               else "run without properties")
    if not reasons and ods_cell["cell_size"] != source_cell["shown_size"]:
        reasons.append("cell style resolved to %s pt, format says %s pt"
                       % (ods_cell["cell_size"], source_cell["shown_size"]))
    return ", ".join(sorted(set(reasons))) or "size resolved differently"


# --- running it


def convert_to_fods(sources, out_dir, profile):
    """{source: its .fods in out_dir, or None}; a .fods already there is used again."""
    binary = shutil.which("soffice") or shutil.which("libreoffice")

    def fods_of(source):
        return os.path.join(out_dir, os.path.splitext(os.path.basename(source))[0] + ".fods")

    missing = [source for source in sources if not os.path.isfile(fods_of(source))]
    if missing:
        subprocess.run([binary, "-env:UserInstallation=file://%s" % profile, "--headless",
                        "--norestore", "--convert-to", "fods", "--outdir", out_dir, *missing],
                       capture_output=True, timeout=1800, check=False)
    result = {}
    for source in sources:
        path = os.path.join(out_dir, os.path.splitext(os.path.basename(source))[0] + ".fods")
        result[source] = path if os.path.isfile(path) else None
    return result


def cli_supports_as_shown(cli):
    try:
        help_text = subprocess.run([cli, "--help"], capture_output=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False
    return b"--as-shown" in help_text


def run_cli(cli, source, sheet, column, min_size, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    completed = subprocess.run(
        [cli, "--as-shown", "--json", "--sheet", str(sheet), "--column", column,
         "--min-size", repr(min_size), "--output-dir", out_dir, source],
        capture_output=True, timeout=600)
    lines = completed.stdout.decode("utf-8", "replace").splitlines()
    report = json.loads(lines[0]) if lines else {}
    return report.get("output"), report


def rich_column(book, sheets):
    """(sheet, column letters) among `sheets` with the most cells of more than one run."""
    counts = collections.Counter()
    for sheet in sheets:
        if book.sheets[sheet - 1] is None:
            continue
        root = book._xml(book.sheets[sheet - 1])
        for c in root.iter(book._q("c")):
            v = c.find(book._q("v"))
            if c.get("t") != "s" or v is None or not (v.text or "").strip().isdigit():
                continue
            if int(v.text) < len(book.strings) and len(book.strings[int(v.text)]) > 1:
                col, _ = split_ref(c.get("r"))
                if col:
                    counts[(sheet, col)] += 1
    if not counts:
        return None, None
    (sheet, number), _ = counts.most_common(1)[0]
    letters = ""
    while number:
        number, rest = divmod(number - 1, 26)
        letters = chr(65 + rest) + letters
    return sheet, letters


def sizes_in(source_cells):
    sizes = set()
    for cell in source_cells.values():
        for _, size, _ in cell["runs"] or []:
            sizes.add(size if size is not None else cell["shown_size"])
        if cell["runs"] is not None and not cell["runs"]:
            sizes.add(cell["shown_size"])
    return sorted(sizes)


class Tally:
    def __init__(self):
        self.counts = collections.Counter()
        self.explained = collections.Counter()
        self.faults = []

    def merge(self, other):
        self.counts.update(other.counts)
        self.explained.update(other.explained)
        self.faults.extend(other.faults)


def compare(source_cells, ods_cells, output_cells, merged, min_size, label):
    """Compares the output's column with the expectation, cell by cell."""
    tally = Tally()
    for row, cell in sorted(source_cells.items()):
        out = output_cells.get(row)
        if row in merged:
            tally.counts["merged, not compared"] += 1
            continue
        if cell["runs"] is None:  # numbers, booleans, errors, formulas of other values
            same = out is not None and out["kind"] == cell["kind"] and out["value"] == cell["value"]
            tally.counts["non-text kept" if same else "non-text changed"] += 1
            if not same:
                tally.faults.append("%s row %d: %s %r became %r" % (
                    label, row, cell["kind"], cell["value"], text_of(out)))
            continue
        ods = ods_cells.get(row)
        got = text_of(out)
        by_format = keep_by_format(cell, min_size)
        if ods is None or ods["kind"] in ("covered", "empty"):
            tally.counts["text, empty in LibreOffice's copy (against the format)"] += 1
            if got != by_format:
                tally.faults.append("%s row %d: got %r, the format keeps %r" % (
                    label, row, got, by_format))
            continue
        by_lo = keep_from_ods(ods["runs"], min_size)
        if got == by_lo:
            tally.counts["text, agrees with LibreOffice"] += 1
        elif got == by_format:
            reason = size_mismatch_reason(cell, ods, by_lo, by_format)
            tally.counts["text, follows the format where LibreOffice differs"] += 1
            tally.explained[reason] += 1
        else:
            tally.counts["text, differs"] += 1
            tally.faults.append("%s row %d: got %r, LibreOffice shows %r, the format keeps %r" % (
                label, row, got, by_lo, by_format))
    return tally


def check_file(cli, source, fods, sheet, column, min_sizes, work):
    if fods is None:
        return None, "LibreOffice did not convert it"
    book = Xlsx(source)
    if sheet is not None and (sheet > len(book.sheets) or book.sheets[sheet - 1] is None):
        return None, "no sheet %d" % sheet
    if column is None:
        sheet, column = rich_column(book, [sheet] if sheet else range(1, len(book.sheets) + 1))
        if column is None:
            return None, "no rich text"
    sheet = sheet or 1
    number = column_number(column)
    source_cells = book.column_cells(sheet, number)
    ods_cells = FlatOds(fods).column_cells(sheet, number, book.sheet_names[sheet - 1])
    merged = book.merged_rows(sheet, number)
    if not min_sizes:
        sizes = sizes_in(source_cells)
        min_sizes = sorted({sizes[len(sizes) // 2], sizes[-1]}) if sizes else [10.0]
    tally = Tally()
    for min_size in min_sizes:
        label = "%s %s%s>=%s" % (os.path.basename(source), sheet, column, min_size)
        if cli is None:  # the format's rule stands in for the CLI: LibreOffice against it
            output_cells = {row: dict(cell, runs=None if cell["runs"] is None else
                                      [(keep_by_format(cell, min_size), None, False)])
                            for row, cell in source_cells.items()}
        else:
            out_dir = os.path.join(work, "out-%s-%s" % (os.path.basename(source), min_size))
            output, report = run_cli(cli, source, sheet, column, min_size, out_dir)
            if not output:
                tally.counts["run failed: %s" % report.get("result_name")] += 1
                continue
            output_cells = Xlsx(output).column_cells(sheet, number)
        tally.merge(compare(source_cells, ods_cells, output_cells, merged, min_size, label))
    return tally, "sheet %d column %s, minimum %s" % (sheet, column,
                                                    ", ".join(map(str, min_sizes)))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--cli", default=os.environ.get("TAVREL_FILTER", "tavrel-filter"))
    parser.add_argument("--sheet", type=int)
    parser.add_argument("--column")
    parser.add_argument("--min-size", type=float, action="append", dest="min_sizes")
    parser.add_argument("--sources-only", action="store_true",
                        help="no CLI: compare LibreOffice's sizes with the format's rule")
    parser.add_argument("--fods-cache", help="keep LibreOffice's conversions here and use them again")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)
    if not (shutil.which("soffice") or shutil.which("libreoffice")):
        print("skipped: soffice is not installed")
        return SKIPPED
    if args.sources_only:
        args.cli = None
    elif not cli_supports_as_shown(args.cli):
        print("skipped: %s has no --as-shown" % args.cli)
        return SKIPPED
    work = tempfile.mkdtemp(prefix="tavrel-oracle-")
    try:
        sources = []
        for i, path in enumerate(args.files):
            copy = os.path.join(work, "src%d" % i, os.path.basename(path))
            os.makedirs(os.path.dirname(copy))
            shutil.copyfile(path, copy)
            sources.append(copy)
        fods = convert_to_fods(sources, args.fods_cache or os.path.join(work, "fods"),
                               os.path.join(work, "lo"))
        total = Tally()
        for source in sources:
            try:
                tally, note = check_file(args.cli, source, fods[source], args.sheet, args.column,
                                         args.min_sizes, work)
            except (ET.ParseError, zipfile.BadZipFile, KeyError, IndexError) as error:
                tally, note = None, "unreadable: %s" % error
            name = os.path.basename(source)
            if tally is None:
                total.counts["files skipped"] += 1
                if args.verbose:
                    print("%s: skipped, %s" % (name, note))
                continue
            total.counts["files compared"] += 1
            total.merge(tally)
            if args.verbose or tally.faults:
                print("%s: %s: %s" % (name, note, dict(tally.counts)))
        for key, count in sorted(total.counts.items()):
            print("%-55s %d" % (key, count))
        for reason, count in sorted(total.explained.items()):
            print("  LibreOffice differs from the format (%s): %d" % (reason, count))
        for fault in total.faults[:50]:
            print("FAULT " + fault)
        return 1 if total.faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
