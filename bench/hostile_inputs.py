"""Small workbooks shaped to cost much (each file of 10 MB or less), and what one call of
tavrel-filter costs on each: wall time, peak resident memory, the result and its reason. A
benchmark, not a test: it prints, and fails nothing.

    python3 bench/hostile_inputs.py --tavrel build/linux/cli/tavrel-filter [--out DIR] [CASE...]
"""

import argparse
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

from generate_workload import column_letters

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET_TYPE = REL_NS + "/worksheet"
STRINGS_TYPE = REL_NS + "/sharedStrings"
STYLES_TYPE = REL_NS + "/styles"


def sheet_xml(rows="", after_data=""):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheetData>{rows}</sheetData>'
            f"{after_data}</worksheet>")


def workbook(path, sheets, strings=None, styles=None, extra_rels=""):
    """sheets: a list of worksheet XML texts; strings: the shared-string part's XML."""
    overrides = [("/xl/workbook.xml",
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")]
    rels = []
    entries = []
    sheet_list = []
    for i, xml in enumerate(sheets, 1):
        entries.append((f"xl/worksheets/sheet{i}.xml", xml))
        overrides.append((f"/xl/worksheets/sheet{i}.xml",
                          "application/vnd.openxmlformats-officedocument.spreadsheetml."
                          "worksheet+xml"))
        rels.append(f'<Relationship Id="rId{i}" Type="{SHEET_TYPE}" '
                    f'Target="worksheets/sheet{i}.xml"/>')
        sheet_list.append(f'<sheet name="S{i}" sheetId="{i}" r:id="rId{i}"/>')
    if strings is not None:
        entries.append(("xl/sharedStrings.xml", strings))
        overrides.append(("/xl/sharedStrings.xml",
                          "application/vnd.openxmlformats-officedocument.spreadsheetml."
                          "sharedStrings+xml"))
        rels.append(f'<Relationship Id="rIdS" Type="{STRINGS_TYPE}" '
                    f'Target="sharedStrings.xml"/>')
    if styles is not None:
        entries.append(("xl/styles.xml", styles))
        overrides.append(("/xl/styles.xml",
                          "application/vnd.openxmlformats-officedocument.spreadsheetml."
                          "styles+xml"))
        rels.append(f'<Relationship Id="rIdT" Type="{STYLES_TYPE}" Target="styles.xml"/>')
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" '
        'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>' +
        "".join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides) +
        "</Types>")
    package_rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" '
                    f'Type="{REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    workbook_xml = (f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>' +
                    "".join(sheet_list) + "</sheets></workbook>")
    workbook_rels = (f'<Relationships xmlns="{PKG_REL_NS}">' + "".join(rels) + extra_rels +
                     "</Relationships>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", package_rels)
        z.writestr("xl/workbook.xml", workbook_xml)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels)
        for name, data in entries:
            z.writestr(name, data)


def rich_strings(items, count=None, unique=None):
    count = len(items) if count is None else count
    unique = len(items) if unique is None else unique
    return (f'<sst xmlns="{MAIN_NS}" count="{count}" uniqueCount="{unique}">' + "".join(items) +
            "</sst>")


RICH = '<si><r><rPr><sz val="12"/></rPr><t>keep</t></r><r><rPr><sz val="4"/></rPr><t>x</t></r></si>'


def case_merged_whole_sheet(path):
    workbook(path, [sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
                              '<mergeCells count="1"><mergeCell ref="A1:XFD1048576"/></mergeCells>')],
             rich_strings([RICH]))
    return ["--column", "A:IV"]


def case_wide_rows(path):
    rows = []
    for r in range(1, 41):
        cells = "".join(f'<c r="{column_letters(c)}{r}" t="s"><v>0</v></c>'
                        for c in range(1, 16385))
        rows.append(f'<row r="{r}">{cells}</row>')
    workbook(path, [sheet_xml("".join(rows))], rich_strings([RICH]))
    return ["--column", "A:XFD"]


def case_wide_rows_out_of_order(path):
    rows = []
    for r in range(1, 21):
        cells = "".join(f'<c r="{column_letters(c)}{r}" t="s"><v>0</v></c>'
                        for c in range(16384, 0, -1))
        rows.append(f'<row r="{r}">{cells}</row>')
    workbook(path, [sheet_xml("".join(rows))], rich_strings([RICH]))
    return ["--column", "A:XFD"]


def case_far_row_all_columns(path):
    workbook(path, [sheet_xml('<row r="1048576"><c r="A1048576"><v>1</v></c></row>')])
    return ["--column", "A:XFD"]


def case_many_merged_ranges(path):
    # 100k ranges of two cells down column B, each its own pair of rows
    merges = "".join(f'<mergeCell ref="B{2 * i + 1}:C{2 * i + 2}"/>' for i in range(100_000))
    workbook(path, [sheet_xml('<row r="200000"><c r="A200000"><v>1</v></c></row>',
                              f'<mergeCells count="100000">{merges}</mergeCells>')])
    return ["--column", "A:D"]


def case_wide_merged_ranges(path):
    # 20k ranges each as wide as the sheet, filtered on many columns
    merges = "".join(f'<mergeCell ref="A{i}:XFD{i}"/>' for i in range(1, 20_001))
    workbook(path, [sheet_xml('<row r="20000"><c r="A20000"><v>1</v></c></row>',
                              f'<mergeCells count="20000">{merges}</mergeCells>')])
    return ["--column", "A:CV"]


def case_many_sheets(path):
    sheets = [sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')
              for _ in range(3000)]
    workbook(path, sheets, rich_strings([RICH]))
    return ["--sheet", "all"]


def case_many_sheets_many_columns(path):
    sheets = [sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')
              for _ in range(20000)]
    workbook(path, sheets, rich_strings([RICH]))
    return ["--sheet", "all", "--column", "A:CV"]


def case_huge_string_counts(path):
    workbook(path, [sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')],
             rich_strings([RICH], count=4294967295, unique=4294967295))
    return []


def case_many_tiny_rows(path):
    rows = "".join(f'<row r="{r}"/>' for r in range(1, 1_000_000))
    rows += '<row r="1000000"><c r="A1000000"><v>1</v></c></row>'
    workbook(path, [sheet_xml(rows)])
    return []


def case_long_run_list(path):
    runs = "".join(f'<r><rPr><sz val="{4 + r % 10}"/></rPr><t>w{r}</t></r>'
                   for r in range(300_000))
    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>0</v></c></row>' for r in range(1, 2001))
    workbook(path, [sheet_xml(cells)], rich_strings([f"<si>{runs}</si>"]))
    return []


def case_deep_nesting(path):
    depth = 1_000_000
    nested = "<x>" * depth + "</x>" * depth
    workbook(path, [sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
                              f"<extLst><ext uri='u'>{nested}</ext></extLst>")],
             rich_strings([RICH]))
    return []


def case_many_relationships(path):
    extra = "".join(f'<Relationship Id="rX{i}" Type="{REL_NS}/customXml" '
                    f'Target="../customXml/item{i}.xml"/>' for i in range(200_000))
    workbook(path, [sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')],
             rich_strings([RICH]), extra_rels=extra)
    return []


def case_long_column_list(path):
    workbook(path, [sheet_xml('<row r="3"><c r="A3" t="s"><v>0</v></c></row>')],
             rich_strings([RICH]))
    return ["--column", ",".join(column_letters(c) for c in range(16384, 0, -1))]


def case_many_styles(path):
    fonts = "".join(f'<font><sz val="{6 + i % 12}"/><name val="F{i}"/></font>'
                    for i in range(100_000))
    xfs = "".join(f'<xf fontId="{i}"/>' for i in range(100_000))
    styles = (f'<styleSheet xmlns="{MAIN_NS}"><fonts count="100000">{fonts}</fonts>'
              f'<cellXfs count="100000">{xfs}</cellXfs></styleSheet>')
    cells = "".join(f'<row r="{r}"><c r="A{r}" s="{r * 7 % 100000}" t="s"><v>0</v></c></row>'
                    for r in range(1, 50_001))
    workbook(path, [sheet_xml(cells)],
             rich_strings(['<si><t>plain text</t></si>']), styles=styles)
    return ["--as-shown"]


def case_many_items(path):
    items = [f"<si><r><rPr><sz val='9'/></rPr><t>i{i}</t></r></si>" for i in range(400_000)]
    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r}</v></c></row>'
                    for r in range(1, 200_001))
    workbook(path, [sheet_xml(cells)], rich_strings(items))
    return ["--column", "A:C"]


CASES = {name[len("case_"):]: fn for name, fn in sorted(globals().items())
         if name.startswith("case_")}


def run_case(tavrel, folder, name, make, timeout):
    path = os.path.join(folder, name + ".xlsx")
    options = make(path)
    size = os.path.getsize(path)
    # GNU time measures the peak of the tool alone: a child of this runner would count the
    # runner's own memory at the fork, which the larger cases make large
    measured = path + ".time"
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-o", measured, "-f", "%M",
                                tavrel, "--json", "--lang", "en", *options, path],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # a case that runs away is stopped, and shows as killed
    watchdog = threading.Timer(timeout, process.kill)
    watchdog.start()
    out = process.stdout.read()
    process.wait()
    seconds = time.monotonic() - start
    watchdog.cancel()
    try:
        with open(measured) as f:
            peak_kib = int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        peak_kib = 0  # killed before time could write
    result = reason = "?"
    try:
        line = json.loads(out.decode().splitlines()[0])
        result, reason = line["result"], line["reason"]
    except (IndexError, ValueError, KeyError):
        result = f"exit {process.returncode}"
    shown = " ".join(options) if len(" ".join(options)) < 30 else " ".join(options)[:27] + "..."
    print(f"{name:26} {size / 1e6:6.2f} MB  {shown:30} {seconds:7.2f} s "
          f"{peak_kib / 1024:8.0f} MB  result {result} {reason or ''}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tavrel", required=True)
    parser.add_argument("--out", help="folder for the workbooks (a temporary one by default)")
    parser.add_argument("--timeout", type=float, default=120, help="seconds before a case is killed")
    parser.add_argument("cases", nargs="*", choices=[[]] + list(CASES), default=[])
    args = parser.parse_args()
    names = args.cases or list(CASES)
    with tempfile.TemporaryDirectory() as temporary:
        folder = args.out or temporary
        os.makedirs(folder, exist_ok=True)
        print(f"{'case':26} {'file':>9}  {'options':30} {'time':>9} {'peak RSS':>11}")
        for name in names:
            run_case(args.tavrel, folder, name, CASES[name], args.timeout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
