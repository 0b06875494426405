"""Reads the cells of one column of an .xlsx workbook, with the runs of rich-text cells, so
that a filter's effect can be shown and checked. Standard library only."""

import posixpath
import re
import zipfile
import xml.etree.ElementTree as ET
from dataclasses import dataclass


@dataclass
class RunInfo:
    text: str
    font: str = None  # None when the run has no properties
    size: str = None  # as stored; None when there is none


@dataclass
class CellInfo:
    ref: str
    kind: str  # "rich", "string", "number", "formula", "inline", "empty", ...
    text: str
    runs: list = None  # RunInfo list for rich cells


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _children(element, name):
    return [c for c in element if _local(c.tag) == name]


def _child(element, name):
    found = _children(element, name)
    return found[0] if found else None


def _unescape(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text or "")


def _item(si):
    """The plain text and the runs (None when not rich) of a shared-string item."""
    runs = _children(si, "r")
    if not runs:
        t = _child(si, "t")
        return _unescape(t.text if t is not None else ""), None
    infos = []
    for r in runs:
        t = _child(r, "t")
        props = _child(r, "rPr")
        font = size = None
        if props is not None:
            font_el, size_el = _child(props, "rFont"), _child(props, "sz")
            font = font_el.get("val") if font_el is not None else ""
            size = size_el.get("val") if size_el is not None else None
        infos.append(RunInfo(_unescape(t.text if t is not None else ""), font, size))
    return "".join(i.text for i in infos), infos


def _resolve(base_part, target):
    if target.startswith("/"):
        return target[1:]
    return posixpath.normpath(posixpath.join(posixpath.dirname(base_part), target))


def _rels_part(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def sheet_names(path):
    with zipfile.ZipFile(path) as archive:
        workbook_part = _workbook_part(archive)
        workbook = ET.fromstring(archive.read(workbook_part))
        return [s.get("name") for s in _children(_child(workbook, "sheets"), "sheet")]


def _workbook_part(archive):
    rels = ET.fromstring(archive.read("_rels/.rels"))
    for rel in rels:
        if rel.get("Type", "").endswith("/officeDocument"):
            return _resolve("", rel.get("Target"))
    raise ValueError("no workbook part")


def column_cells(path, sheet=1, column="A"):
    """Cells of `column` on the 1-based `sheet`, in row order, as CellInfo."""
    with zipfile.ZipFile(path) as archive:
        workbook_part = _workbook_part(archive)
        workbook = ET.fromstring(archive.read(workbook_part))
        rels = ET.fromstring(archive.read(_rels_part(workbook_part)))
        targets = {r.get("Id"): r for r in rels}
        entry = _children(_child(workbook, "sheets"), "sheet")[sheet - 1]
        rel_id = next(v for k, v in entry.attrib.items() if _local(k) == "id")
        sheet_part = _resolve(workbook_part, targets[rel_id].get("Target"))
        strings = []
        for rel in rels:
            if rel.get("Type", "").endswith("/sharedStrings"):
                part = _resolve(workbook_part, rel.get("Target"))
                if part in archive.namelist():
                    strings = [_item(si) for si in ET.fromstring(archive.read(part))]
        worksheet = ET.fromstring(archive.read(sheet_part))

    cells = []
    wanted = column.upper()
    for row in _children(_child(worksheet, "sheetData"), "row"):
        for c in _children(row, "c"):
            ref = c.get("r", "")
            if re.match(r"[A-Z]+", ref).group(0) != wanted:
                continue
            cells.append(_cell_info(c, strings))
    return cells


def _cell_info(c, strings):
    ref, kind = c.get("r"), c.get("t", "n")
    v, f = _child(c, "v"), _child(c, "f")
    value = v.text if v is not None else None
    if kind == "s" and value is not None:
        text, runs = strings[int(value)]
        return CellInfo(ref, "rich" if runs else "string", text, runs)
    if kind == "inlineStr":
        text, runs = _item(_child(c, "is"))
        return CellInfo(ref, "inline", text, runs)
    if f is not None:
        return CellInfo(ref, "formula", f"={f.text or ''} -> {value}")
    if value is None:
        return CellInfo(ref, "empty", "")
    return CellInfo(ref, "number" if kind == "n" else kind, value)


def describe(cell):
    """One line for a person: the runs with their font and size, or the value."""
    if cell.runs is None:
        return f"{cell.ref:<5} {cell.kind}: {cell.text!r}"
    runs = []
    for run in cell.runs:
        if run.font is None:
            runs.append(f"[no format] {run.text!r}")
        else:
            size = f"{run.size} pt" if run.size is not None else "no size"
            runs.append(f"[{run.font + ' ' if run.font else ''}{size}] {run.text!r}")
    return f"{cell.ref:<5} " + "  ".join(runs)


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(description="Show the cells of one column of a workbook.")
    parser.add_argument("workbook")
    parser.add_argument("--sheet", type=int, default=1)
    parser.add_argument("--column", default="A")
    args = parser.parse_args()
    for info in column_cells(args.workbook, args.sheet, args.column):
        print(describe(info))
