"""Generated workbooks holding what a filter of columns A and B can break: tables with plain
and rich headers (in row 1 and lower, with a totals row, on a sheet not walked), shared and
array formulas with their calculation chain, data validation and conditional formatting on the
column, hyperlinks, comments, inline strings, cells of every type, sparse rows, a merged range,
kept texts with white space at an edge, and Markup Compatibility content. Each comes in three
spellings: Transitional with a default namespace, Transitional with the main namespace under a
prefix, and Strict; once more with a shared-string table that declares no uniqueCount, and once
with the main namespace bound twice in a sheet whose inline runs use both.
Every source is valid by the schemas and free of findings, so whatever the oracle finds in a
copy is the filter's.

    workbooks.py FOLDER     writes them into FOLDER"""

import os
import sys
import zipfile

from lxml import etree

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_REL = "http://purl.oclc.org/ooxml/officeDocument/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = "http://schemas.openxmlformats.org/package/2006/content-types"
OFFICE = "application/vnd.openxmlformats-officedocument.spreadsheetml"
DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
X14AC = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"


def _run(size, text):
    space = ' xml:space="preserve"' if text != text.strip(" \t\r\n") else ""
    escaped = text.replace("&", "&amp;").replace("<", "&lt;").replace("\t", "&#9;") \
        .replace("\n", "&#10;").replace("\r", "&#13;")
    return (f'<r><rPr><sz val="{size}"/><rFont val="Calibri"/></rPr>'
            f'<t{space}>{escaped}</t></r>')


# Shared strings: plain items first, then rich ones (size, text) runs.
STRINGS = [
    "<t>Name</t>",  # 0 plain header
    _run(12, "Qty") + _run(4, " (pcs)"),  # 1 rich header
    "<t>Note</t>",  # 2
    _run(12, "alpha") + _run(4, " small"),  # 3
    _run(12, "beta") + _run(8, " mid"),  # 4
    "<t>plain text</t>",  # 5
    "<t>Key</t>",  # 6 header of the table lower down
    _run(12, "Val") + _run(4, "ue"),  # 7
    "<t>Item</t>",  # 8
    "<t>Amount</t>",  # 9
    "<t>Total</t>",  # 10 totals row label
    _run(12, "\tlead tab") + _run(4, "x"),  # 11 kept texts with white space at an edge
    _run(12, "trail tab\t") + _run(4, "x"),  # 12
    _run(12, "\nlead line feed") + _run(4, "x"),  # 13
    _run(12, "trail return\r") + _run(4, "x"),  # 14
    _run(12, " lead space") + _run(4, "x"),  # 15
    _run(12, "in\tside") + _run(4, "x"),  # 16
    _run(12, "merged") + _run(4, " away"),  # 17
    "<t>Col1</t>",  # 18
    _run(14, "Col") + _run(3, "2"),  # 19
]


DATE_VALUE = "<v>45322</v>"  # Transitional has no date cells; Strict spells it out
STRICT_DATE_VALUE = "<v>2024-01-31T00:00:00</v>"


def _s(ref, index, extra=""):
    return f'<c r="{ref}" t="s"{extra}><v>{index}</v></c>'


def _rows(rows):
    out = []
    for number, cells in rows:
        out.append(f'<row r="{number}" x14ac:dyDescent="0.25">{"".join(cells)}</row>')
    return "".join(out)


DATA_ROWS = [
    (1, [_s("A1", 0), _s("B1", 1), _s("C1", 2)]),
    (2, [_s("A2", 3), _s("B2", 4), '<c r="C2"><v>1</v></c>']),
    (3, [_s("A3", 4), _s("B3", 3), '<c r="C3"><v>2</v></c>']),
    (4, [_s("A4", 5), _s("B4", 5), '<c r="C4"><v>3</v></c>']),
    (5, ['<c r="A5"><f t="shared" ref="A5:A7" si="0">ROW()*2</f><v>10</v></c>',
         '<c r="B5"><f t="array" ref="B5:B6">C2:C3*2</f><v>2</v></c>']),
    (6, ['<c r="A6"><f t="shared" si="0"/><v>12</v></c>', '<c r="B6"><v>4</v></c>']),
    (7, ['<c r="A7"><f t="shared" si="0"/><v>14</v></c>']),
    (8, ['<c r="A8" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>',
         '<c r="B8" t="e"><f>1/0</f><v>#DIV/0!</v></c>']),
    (9, ['<c r="A9" t="b"><v>1</v></c>', f'<c r="B9" s="1">{DATE_VALUE}</c>']),
    (10, ['<c r="A10" t="inlineStr"><is><t>inline text</t></is></c>',
          '<c r="B10" t="inlineStr"><is>' + _run(12, "big") + _run(4, " small") + "</is></c>"]),
    (15, [_s("A15", 6), _s("B15", 7)]),
    (16, [_s("A16", 3), '<c r="B16"><v>5</v></c>']),
    (17, [_s("A17", 4), '<c r="B17"><v>6</v></c>']),
    (20, [_s("A20", 8), _s("B20", 9)]),
    (21, [_s("A21", 3), '<c r="B21"><v>7</v></c>']),
    (22, [_s("A22", 4), '<c r="B22"><v>8</v></c>']),
    (23, [_s("A23", 10), '<c r="B23"><f>SUBTOTAL(109,Totals[Amount])</f><v>15</v></c>']),
    (30, [_s("A30", 11), _s("B30", 11)]),
    (31, [_s("A31", 12), _s("B31", 12)]),
    (32, [_s("A32", 13), _s("B32", 13)]),
    (33, [_s("A33", 14), _s("B33", 14)]),
    (34, [_s("A34", 15), _s("B34", 15)]),
    (35, [_s("A35", 16), _s("B35", 16)]),
    (40, [_s("A40", 17)]),
    (300, [_s("A300", 3, ' s="1"'), _s("B300", 4)]),
    (70000, [_s("A70000", 4), _s("H70000", 3)]),
]

DATA_SHEET = (
    f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}" xmlns:mc="{MC}" xmlns:x14ac="{X14AC}" '
    'mc:Ignorable="x14ac">'
    '<dimension ref="A1:H70000"/>'
    '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>'
    '<cols><col min="1" max="2" width="20" style="1" customWidth="1"/></cols>'
    f"<sheetData>{_rows(DATA_ROWS)}</sheetData>"
    '<mergeCells count="1"><mergeCell ref="A40:B41"/></mergeCells>'
    '<conditionalFormatting sqref="A1:A100"><cfRule type="containsText" dxfId="0" priority="1" '
    'operator="containsText" text="alpha"><formula>NOT(ISERROR(SEARCH("alpha",A1)))</formula>'
    "</cfRule></conditionalFormatting>"
    '<dataValidations count="1"><dataValidation type="textLength" operator="lessThan" '
    'allowBlank="1" sqref="A2:B100"><formula1>100</formula1></dataValidation></dataValidations>'
    '<hyperlinks><hyperlink ref="A2" r:id="rId3"/><hyperlink ref="B3" location="\'Data\'!A1" '
    'display="back"/></hyperlinks>'
    '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
    '<legacyDrawing r:id="rId4"/>'
    '<tableParts count="3"><tablePart r:id="rId1"/><tablePart r:id="rId2"/>'
    '<tablePart r:id="rId5"/></tableParts>'
    "</worksheet>")

OTHER_SHEET = (
    f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>'
    f'<row r="1">{_s("A1", 18)}{_s("B1", 19)}</row>'
    f'<row r="2">{_s("A2", 3)}{_s("B2", 4)}</row>'
    '</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>')


def _table(table_id, name, ref, columns, totals=None):
    """A table part; `totals` gives each column's totals row attributes."""
    rows_attr = ' totalsRowCount="1"' if totals else ' totalsRowShown="0"'
    filter_ref = ref
    if totals:
        first, last = ref.split(":")
        letters = "".join(ch for ch in last if ch.isalpha())
        filter_ref = f"{first}:{letters}{int(last[len(letters):]) - 1}"
    cells = "".join(
        f'<tableColumn id="{i}" name="{column}"{(totals or {}).get(column, "")}/>'
        for i, column in enumerate(columns, 1))
    return (f'<table xmlns="{MAIN}" id="{table_id}" name="{name}" displayName="{name}" '
            f'ref="{ref}"{rows_attr}><autoFilter ref="{filter_ref}"/>'
            f'<tableColumns count="{len(columns)}">{cells}</tableColumns>'
            '<tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" '
            'showRowStripes="1" showColumnStripes="0"/></table>')


STYLES = (
    f'<styleSheet xmlns="{MAIN}">'
    '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill>'
    '<fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    "</cellXfs>"
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>'
    "</styleSheet>")

COMMENTS = (
    f'<comments xmlns="{MAIN}"><authors><author>Tavrel</author></authors><commentList>'
    '<comment ref="A2" authorId="0"><text><r><t>a note on A2</t></r></text></comment>'
    '<comment ref="A30" authorId="0"><text><t>a note on A30</t></text></comment>'
    "</commentList></comments>")

VML = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:'
       'office:office" xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape type="#_x0000_t202">'
       '<x:ClientData ObjectType="Note"><x:Row>1</x:Row><x:Column>0</x:Column></x:ClientData>'
       "</v:shape></xml>")

CALC_CHAIN = (f'<calcChain xmlns="{MAIN}"><c r="A5" i="1"/><c r="A6"/><c r="A7"/>'
              '<c r="B5" a="1"/><c r="A8"/><c r="B8"/><c r="B23"/></calcChain>')


def _relationships(items):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{target}"{extra}/>'
                   for i, t, target, extra in items)
    return f'<Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def feature_parts():
    """The Transitional workbook, part name -> XML text."""
    strings = "".join(f"<si>{s}</si>" for s in STRINGS)
    uses = sum(1 for _, cells in DATA_ROWS for c in cells if 't="s"' in c) + 4
    sheets = [("Data", "xl/worksheets/sheet1.xml", DATA_SHEET),
              ("Other", "xl/worksheets/sheet2.xml", OTHER_SHEET)]
    overrides = {
        "/xl/workbook.xml": f"{OFFICE}.sheet.main+xml",
        "/xl/worksheets/sheet1.xml": f"{OFFICE}.worksheet+xml",
        "/xl/worksheets/sheet2.xml": f"{OFFICE}.worksheet+xml",
        "/xl/sharedStrings.xml": f"{OFFICE}.sharedStrings+xml",
        "/xl/styles.xml": f"{OFFICE}.styles+xml",
        "/xl/calcChain.xml": f"{OFFICE}.calcChain+xml",
        "/xl/comments1.xml": f"{OFFICE}.comments+xml",
        **{f"/xl/tables/table{i}.xml": f"{OFFICE}.table+xml" for i in range(1, 5)},
    }
    content_types = (
        f'<Types xmlns="{TYPES}">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.'
        'vmlDrawing"/>'
        + "".join(f'<Override PartName="{p}" ContentType="{t}"/>' for p, t in overrides.items())
        + "</Types>")
    sheet_list = "".join(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>'
                         for i, (name, _, _) in enumerate(sheets, 1))
    return {
        "[Content_Types].xml": content_types,
        "_rels/.rels": _relationships([("rId1", f"{REL}/officeDocument", "xl/workbook.xml", "")]),
        "xl/workbook.xml": (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{sheet_list}'
                            '</sheets><calcPr calcId="191029"/></workbook>'),
        "xl/_rels/workbook.xml.rels": _relationships([
            ("rId1", f"{REL}/worksheet", "worksheets/sheet1.xml", ""),
            ("rId2", f"{REL}/worksheet", "worksheets/sheet2.xml", ""),
            ("rId3", f"{REL}/sharedStrings", "sharedStrings.xml", ""),
            ("rId4", f"{REL}/styles", "styles.xml", ""),
            ("rId5", f"{REL}/calcChain", "calcChain.xml", "")]),
        "xl/worksheets/sheet1.xml": DATA_SHEET,
        "xl/worksheets/_rels/sheet1.xml.rels": _relationships([
            ("rId1", f"{REL}/table", "../tables/table1.xml", ""),
            ("rId2", f"{REL}/table", "../tables/table2.xml", ""),
            ("rId3", f"{REL}/hyperlink", "https://example.com/a%20b", ' TargetMode="External"'),
            ("rId4", f"{REL}/vmlDrawing", "../drawings/vmlDrawing1.vml", ""),
            ("rId5", f"{REL}/table", "../tables/table3.xml", ""),
            ("rId6", f"{REL}/comments", "../comments1.xml", "")]),
        "xl/worksheets/sheet2.xml": OTHER_SHEET,
        "xl/worksheets/_rels/sheet2.xml.rels": _relationships([
            ("rId1", f"{REL}/table", "../tables/table4.xml", "")]),
        "xl/tables/table1.xml": _table(1, "Items", "A1:C4", ["Name", "Qty (pcs)", "Note"]),
        "xl/tables/table2.xml": _table(2, "Lower", "A15:B17", ["Key", "Value"]),
        "xl/tables/table3.xml": _table(3, "Totals", "A20:B23", ["Item", "Amount"], {
            "Item": ' totalsRowLabel="Total"', "Amount": ' totalsRowFunction="sum"'}),
        "xl/tables/table4.xml": _table(4, "Elsewhere", "A1:B2", ["Col1", "Col2"]),
        "xl/sharedStrings.xml": (f'<sst xmlns="{MAIN}" count="{uses}" '
                                 f'uniqueCount="{len(STRINGS)}">{strings}</sst>'),
        "xl/styles.xml": STYLES,
        "xl/calcChain.xml": CALC_CHAIN,
        "xl/comments1.xml": COMMENTS,
        "xl/drawings/vmlDrawing1.vml": VML,
    }


def prefixed(parts):
    """The same workbook with SpreadsheetML's main namespace under the prefix x."""
    out = {}
    for name, text in parts.items():
        if f'xmlns="{MAIN}"' in text:
            root = etree.fromstring(text.encode("utf-8"))
            out[name] = etree.tostring(_with_prefix(root, "x", MAIN), encoding="unicode")
        else:
            out[name] = text
    return out


def _with_prefix(element, prefix, namespace):
    nsmap = {(prefix if ns == namespace else p): ns for p, ns in element.nsmap.items()}
    copy = etree.Element(element.tag, dict(element.attrib), nsmap=nsmap)
    copy.text, copy.tail = element.text, element.tail
    for child in element:
        copy.append(_with_prefix(child, prefix, namespace) if isinstance(child.tag, str)
                    else child)
    return copy


def strict(parts):
    """The same workbook in the Strict namespaces, with what Strict spells otherwise: a date
    cell, borders by start and end, no VML drawing."""
    out = {}
    for name, text in parts.items():
        text = text.replace(MAIN, STRICT_MAIN).replace(REL, STRICT_REL)
        if name == "xl/workbook.xml":
            text = text.replace("<workbook ", '<workbook conformance="strict" ', 1)
        text = text.replace(f'<c r="B9" s="1">{DATE_VALUE}', f'<c r="B9" t="d">{STRICT_DATE_VALUE}')
        text = text.replace('<legacyDrawing r:id="rId4"/>', "")
        text = text.replace("<left/><right/>", "<start/><end/>")
        out[name] = text
    return out


def count_only(parts):
    """The same workbook with a shared-string table that declares its count but not how many
    unique items it holds."""
    out = dict(parts)
    table = out["xl/sharedStrings.xml"]
    out["xl/sharedStrings.xml"] = table.replace(f' uniqueCount="{len(STRINGS)}"', "", 1)
    return out


def mixed_prefixes(parts):
    """The same workbook whose first sheet binds the main namespace both as the default and as
    ss:, and writes the run properties of B10's inline string with ss:, as a copy that keeps
    formatting must not carry into a table that never declares ss."""
    out = dict(parts)
    sheet = out["xl/worksheets/sheet1.xml"]
    sheet = sheet.replace(f'<worksheet xmlns="{MAIN}"', f'<worksheet xmlns="{MAIN}" xmlns:ss="{MAIN}"', 1)
    start = sheet.index('<c r="B10"')
    end = sheet.index("</c>", start)
    cell = sheet[start:end].replace("<rPr>", "<ss:rPr>").replace("</rPr>", "</ss:rPr>") \
        .replace("<sz ", "<ss:sz ")
    out["xl/worksheets/sheet1.xml"] = sheet[:start] + cell + sheet[end:]
    return out


VARIANTS = {
    "features.xlsx": feature_parts,
    "features-count-only.xlsx": lambda: count_only(feature_parts()),
    "features-prefixed.xlsx": lambda: prefixed(feature_parts()),
    "features-strict.xlsx": lambda: strict(feature_parts()),
    "features-mixed-prefixes.xlsx": lambda: mixed_prefixes(feature_parts()),
}


def write(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in parts.items():
            archive.writestr(name, (DECLARATION + text).encode("utf-8"))


def write_all(folder):
    """Writes every generated workbook into `folder`; returns their paths."""
    paths = []
    for name, make in VARIANTS.items():
        paths.append(os.path.join(folder, name))
        write(paths[-1], make())
    return paths


if __name__ == "__main__":
    for written in write_all(sys.argv[1]):
        print(written)
