#!/usr/bin/env python3
"""Workbooks for the window tests, and the check of what the window's runs wrote.

    window_fixtures.py make DIR      writes the workbooks below DIR
    window_fixtures.py check DIR     checks the filtered copies the window tests left there

Every workbook has one sheet whose column A holds ROWS rich-text cells of a 12 pt run and a
3 pt run; filtered at 5 pt only the 12 pt text may remain, in one run of 宋体 9 pt. One more,
LARGE_WORKBOOK, has so many rows that its save lasts long enough to be interrupted.
"""
import os
import random
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
from xlsx_reader import column_cells  # noqa: E402
from xlsx_writer import DECLARATION, MAIN_NS, Rich, Run, Sheet, write_workbook  # noqa: E402

ROWS = 40
# a folder of Chinese characters, and one of Hangul, which code page 936 lacks
WORKBOOKS = [os.path.join("工作簿", "报表.xlsx"), os.path.join("한글 폴더", "book.xlsx")]
# a sheet without a single cell: the engine counts no rows
EMPTY_SHEET = os.path.join("工作簿", "空表.xlsx")
# every row a different rich text: the whole shared-string table is rewritten and compressed
LARGE_WORKBOOK = os.path.join("大工作簿", "大表.xlsx")
LARGE_ROWS = 150_000


def kept_text(row):
    return f"保留第{row}行"


def write_large_workbook(path, rows):
    """The package write_workbook makes for one cell, with its sheet and shared strings swapped
    for `rows` rows made in bulk (the cell-by-cell writer is many times slower)."""
    write_workbook(path, [Sheet("大表").set("A1", Rich([Run("x", 12)]))])
    noise = random.Random(rows).randbytes(rows * 48).hex()  # poorly compressible filler
    run = '<r><rPr><sz val="{}"/><rFont val="Calibri"/></rPr><t>{}</t></r>'
    strings = "".join(
        f"<si>{run.format(12, kept_text(row))}"
        f"{run.format(3, '小字' + noise[row * 96 - 96:row * 96])}</si>"
        for row in range(1, rows + 1))
    sheet = "".join(f'<row r="{row}"><c r="A{row}" t="s"><v>{row - 1}</v></c></row>'
                    for row in range(1, rows + 1))
    replaced = {
        "xl/sharedStrings.xml": (f'{DECLARATION}<sst xmlns="{MAIN_NS}" count="{rows}" '
                                 f'uniqueCount="{rows}">{strings}</sst>'),
        "xl/worksheets/sheet1.xml": (f'{DECLARATION}<worksheet xmlns="{MAIN_NS}">'
                                     f"<sheetData>{sheet}</sheetData></worksheet>"),
    }
    with zipfile.ZipFile(path) as small:
        parts = {name: small.read(name) for name in small.namelist()}
    parts.update((name, xml.encode("utf-8")) for name, xml in replaced.items())
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for name, data in parts.items():
            archive.writestr(name, data)


def make(folder):
    sheet = Sheet("报表")
    for row in range(1, ROWS + 1):
        sheet.set(f"A{row}", Rich([Run(kept_text(row), 12), Run(" 小字", 3)]))
    for name in WORKBOOKS:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_workbook(path, [sheet])
    write_workbook(os.path.join(folder, EMPTY_SHEET), [Sheet("空")])
    large = os.path.join(folder, LARGE_WORKBOOK)
    os.makedirs(os.path.dirname(large), exist_ok=True)
    write_large_workbook(large, LARGE_ROWS)


def check(folder):
    failures = 0
    for name in WORKBOOKS:
        output = os.path.join(folder, name[: -len(".xlsx")] + "_已过滤.xlsx")
        if not os.path.exists(output):
            print(f"FAIL {output}: not written")
            failures += 1
            continue
        cells = column_cells(output)
        wrong = [c for c in cells if c.text != kept_text(int(c.ref[1:]))
                 or not c.runs or len(c.runs) != 1
                 or (c.runs[0].font, float(c.runs[0].size)) != ("宋体", 9.0)]
        if len(cells) != ROWS or wrong:
            print(f"FAIL {output}: {len(cells)} cells, wrong: {[(c.ref, c.text) for c in wrong[:3]]}")
            failures += 1
        else:
            print(f"ok   {output}: {ROWS} cells filtered")
    return failures


if __name__ == "__main__":
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "make":
        make(folder)
    else:
        sys.exit(1 if check(folder) else 0)
