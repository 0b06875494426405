"""A tiny .xlsx writer for samples and test fixtures: shared and rich-text strings, numbers,
formulas, inline strings, merged ranges and tables, with every part spelled out by hand so that a
fixture can also be made wrong on purpose (an empty sheet name, a missing sheet part)."""

import zipfile
from dataclasses import dataclass, field
from xml.sax.saxutils import escape, quoteattr

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
NO_SIZE = "no size"  # a run whose properties carry no sz element


@dataclass
class Run:
    text: str
    size: object = None  # points; None: no properties at all; NO_SIZE: properties without sz
    font: str = "Calibri"


@dataclass
class Rich:
    runs: list


@dataclass
class Formula:
    expression: str
    cached: float


@dataclass
class Inline:
    text: str


@dataclass
class Table:
    """A table (list object) over `ref`; its columns are named by the texts of its first row."""
    ref: str
    header_rows: int = 1
    totals_rows: int = 0


@dataclass
class Sheet:
    name: str
    cells: dict = field(default_factory=dict)  # "A1" -> str | Rich | number | Formula | Inline
    merges: list = field(default_factory=list)
    write_part: bool = True  # False leaves the listed sheet without its part
    tables: list = field(default_factory=list)  # of Table

    def set(self, ref, value):
        self.cells[ref] = value
        return self


def _split_ref(ref):
    letters = "".join(c for c in ref if c.isalpha())
    return letters, int(ref[len(letters):])


def _column_number(letters):
    number = 0
    for c in letters.upper():
        number = number * 26 + ord(c) - 64
    return number


def _column_letters(number):
    letters = ""
    while number:
        number, rest = divmod(number - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def _text_element(text):
    space = ' xml:space="preserve"' if text != text.strip() or "\n" in text else ""
    return f"<t{space}>{escape(text)}</t>"


def _run_xml(run):
    if run.size is None:
        return f"<r>{_text_element(run.text)}</r>"
    size = "" if run.size == NO_SIZE else f'<sz val="{run.size}"/>'
    return (f"<r><rPr>{size}<rFont val={quoteattr(run.font)}/></rPr>"
            f"{_text_element(run.text)}</r>")


class _SharedStrings:
    def __init__(self):
        self.items = []
        self.index = {}
        self.references = 0

    def add(self, xml):
        self.references += 1
        if xml not in self.index:
            self.index[xml] = len(self.items)
            self.items.append(xml)
        return self.index[xml]

    def part(self):
        body = "".join(f"<si>{x}</si>" for x in self.items)
        return (f'{DECLARATION}<sst xmlns="{MAIN_NS}" count="{self.references}" '
                f'uniqueCount="{len(self.items)}">{body}</sst>')


def _cell_xml(ref, value, strings):
    if isinstance(value, Rich):
        index = strings.add("".join(_run_xml(r) for r in value.runs))
        return f'<c r="{ref}" t="s"><v>{index}</v></c>'
    if isinstance(value, str):
        return f'<c r="{ref}" t="s"><v>{strings.add(_text_element(value))}</v></c>'
    if isinstance(value, Formula):
        return f"<c r=\"{ref}\"><f>{escape(value.expression)}</f><v>{value.cached}</v></c>"
    if isinstance(value, Inline):
        return f'<c r="{ref}" t="inlineStr"><is>{_text_element(value.text)}</is></c>'
    return f'<c r="{ref}"><v>{value}</v></c>'


def _sheet_part(sheet, strings):
    rows = {}
    for ref, value in sheet.cells.items():
        letters, row = _split_ref(ref)
        rows.setdefault(row, []).append((_column_number(letters), ref, value))
    body = []
    for row in sorted(rows):
        cells = "".join(_cell_xml(ref, v, strings) for _, ref, v in sorted(rows[row]))
        body.append(f'<row r="{row}">{cells}</row>')
    merges = ""
    if sheet.merges:
        merges = (f'<mergeCells count="{len(sheet.merges)}">'
                  + "".join(f'<mergeCell ref="{m}"/>' for m in sheet.merges) + "</mergeCells>")
    tables = ""
    if sheet.tables:
        tables = (f'<tableParts count="{len(sheet.tables)}">'
                  + "".join(f'<tablePart r:id="rId{i}"/>' for i in range(1, len(sheet.tables) + 1))
                  + "</tableParts>")
    return (f'{DECLARATION}<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            f'<sheetData>{"".join(body)}</sheetData>{merges}{tables}</worksheet>')


def _cell_text(value):
    if isinstance(value, Rich):
        return "".join(run.text for run in value.runs)
    if isinstance(value, Inline):
        return value.text
    return "" if value is None else str(value)


def _table_part(table, number, sheet):
    first, last = table.ref.split(":")
    first_letters, first_row = _split_ref(first)
    last_letters, _ = _split_ref(last)
    columns = []
    for column in range(_column_number(first_letters), _column_number(last_letters) + 1):
        letters = _column_letters(column)
        header = _cell_text(sheet.cells.get(f"{letters}{first_row}")) if table.header_rows else ""
        columns.append(header or f"Column{len(columns) + 1}")
    counts = ""
    if table.header_rows != 1:
        counts += f' headerRowCount="{table.header_rows}"'
    if table.totals_rows:
        counts += f' totalsRowCount="{table.totals_rows}"'
    names = "".join(f'<tableColumn id="{i}" name={quoteattr(name)}/>'
                    for i, name in enumerate(columns, 1))
    return (f'{DECLARATION}<table xmlns="{MAIN_NS}" id="{number}" name="Table{number}" '
            f'displayName="Table{number}" ref="{table.ref}"{counts}>'
            f'<tableColumns count="{len(columns)}">{names}</tableColumns></table>')


STYLES = (f'{DECLARATION}<styleSheet xmlns="{MAIN_NS}">'
          '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
          '</styleSheet>')

CORE_PROPERTIES = (
    f'{DECLARATION}<cp:coreProperties '
    'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Tavrel sample</dc:creator>'
    '</cp:coreProperties>')


def write_workbook(path, sheets):
    """Writes `sheets` (a list of Sheet) as an .xlsx package at `path`."""
    strings = _SharedStrings()
    sheet_parts = {f"xl/worksheets/sheet{i}.xml": _sheet_part(s, strings)
                   for i, s in enumerate(sheets, 1)}
    sheet_list = "".join(f'<sheet name={quoteattr(s.name)} sheetId="{i}" r:id="rId{i}"/>'
                         for i, s in enumerate(sheets, 1))
    n = len(sheets)
    relationships = "".join(
        f'<Relationship Id="rId{i}" Type="{REL_NS}/worksheet" Target="worksheets/sheet{i}.xml"/>'
        for i in range(1, n + 1))
    relationships += (f'<Relationship Id="rId{n + 1}" Type="{REL_NS}/sharedStrings" '
                      f'Target="sharedStrings.xml"/>'
                      f'<Relationship Id="rId{n + 2}" Type="{REL_NS}/styles" Target="styles.xml"/>')
    sheet_types = "".join(
        f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        for i in range(1, n + 1))
    office = "application/vnd.openxmlformats-officedocument"
    parts = {
        "[Content_Types].xml": (
            f'{DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/xl/workbook.xml" ContentType="{office}.spreadsheetml.sheet.main+xml"/>'
            f"{sheet_types}"
            f'<Override PartName="/xl/sharedStrings.xml" ContentType="{office}.spreadsheetml.sharedStrings+xml"/>'
            f'<Override PartName="/xl/styles.xml" ContentType="{office}.spreadsheetml.styles+xml"/>'
            '<Override PartName="/docProps/core.xml" '
            'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
            "</Types>"),
        "_rels/.rels": (
            f'{DECLARATION}<Relationships xmlns="{PKG_REL_NS}">'
            f'<Relationship Id="rId1" Type="{REL_NS}/officeDocument" Target="xl/workbook.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/'
            'relationships/metadata/core-properties" Target="docProps/core.xml"/>'
            "</Relationships>"),
        "docProps/core.xml": CORE_PROPERTIES,
        "xl/workbook.xml": (f'{DECLARATION}<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
                            f"<sheets>{sheet_list}</sheets></workbook>"),
        "xl/_rels/workbook.xml.rels": (f'{DECLARATION}<Relationships xmlns="{PKG_REL_NS}">'
                                       f"{relationships}</Relationships>"),
        "xl/styles.xml": STYLES,
        "xl/sharedStrings.xml": strings.part(),
    }
    for (name, xml), sheet in zip(sheet_parts.items(), sheets):
        if sheet.write_part:
            parts[name] = xml
    # each sheet's tables, numbered across the workbook, through the sheet's relationships
    table_number = 0
    for i, sheet in enumerate(sheets, 1):
        if not sheet.tables:
            continue
        links = ""
        for k, table in enumerate(sheet.tables, 1):
            table_number += 1
            parts[f"xl/tables/table{table_number}.xml"] = _table_part(table, table_number, sheet)
            links += (f'<Relationship Id="rId{k}" Type="{REL_NS}/table" '
                      f'Target="../tables/table{table_number}.xml"/>')
            parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
                "</Types>", f'<Override PartName="/xl/tables/table{table_number}.xml" '
                f'ContentType="{office}.spreadsheetml.table+xml"/></Types>')
        parts[f"xl/worksheets/_rels/sheet{i}.xml.rels"] = (
            f'{DECLARATION}<Relationships xmlns="{PKG_REL_NS}">{links}</Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, xml in parts.items():
            archive.writestr(name, xml.encode("utf-8"))
