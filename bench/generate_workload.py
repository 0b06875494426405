#!/usr/bin/env python3
"""Deterministic benchmark workbooks.

    generate_workload.py ROWS COLUMNS OUT.xlsx [--seed N] [--shape NAME]

Sheet 1 ("Data") holds ROWS rows of COLUMNS columns whose kinds repeat the pattern below;
column A is always rich text, the column the benchmark filters. Rich-text cells have 3 runs
in sizes 6 to 16 (10.5 included), some runs without run properties and some without a size,
texts mixing ASCII and CJK, and about 30% of the string cells repeat an earlier text. Then
numbers, dates, formulas with cached values, plain strings, a few merged ranges, column
definitions and formatted trailing rows. Sheet 2 ("Picture") holds a drawing with a PNG image.
The same arguments always give the same bytes.

--shape chooses how the parts are written, after what other programs write (the corpus's files
from them); the kinds of content stay the same:
  bench        the bench's own shape, as in every earlier round (the default)
  excel-cjk    Excel in a Chinese locale: run properties with a size, a colour by theme, rgb or
               index (some with a tint), rFont, family, charset and scheme, sometimes <u/>; a
               first run often without properties; <phoneticPr fontId="1" type="noConversion"/>
               after every item; spans and x14ac:dyDescent on rows; styles on cells
  wps          WPS: ht before spans on rows; run properties with a size, rFont and charset 134
               but no family; a shared-strings part with a count only
  libreoffice  LibreOffice: every text preserved, some line breaks as &#10;, <b val="true"/>,
               charset 1; rows with all their attributes spelt out; s="0" and t="n" on cells;
               formulas with aca
  inline       XlsxWriter/openpyxl-style inline strings: rich and plain text in the cells
               (t="inlineStr"), no shared-strings part
"""

import argparse
import random
import struct
import tempfile
import zipfile
import zlib

COLUMN_KINDS = ["rich", "number", "string", "formula", "date", "rich", "string", "number"]
SIZES = ["6", "7", "8", "9", "10", "10.5", "11", "12", "14", "16"]
ASCII_WORDS = ["alpha", "beta", "gamma", "delta", "order", "invoice", "total", "north",
               "south", "Q3", "report", "item", "note", "draft", "final", "A&B", "<tag>"]
CJK_WORDS = ["数据", "报告", "合计", "北京", "上海", "季度", "订单", "备注", "产品", "客户",
             "价格", "数量", "说明", "项目"]
FONTS = ["Calibri", "宋体", "Arial", "微软雅黑"]
REPEAT_SHARE = 0.30
TRAILING_FORMATTED_ROWS = 40
NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
NS_X14AC = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"
NS_X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
NS_XR = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"
NS_XR2 = "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2"
NS_XR3 = "http://schemas.microsoft.com/office/spreadsheetml/2016/revision3"
NS_XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def column_letters(number):
    letters = ""
    while number:
        number, rest = divmod(number - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class BenchShape:
    """The bench's own shape: what every earlier round measured, byte for byte."""

    inline = False  # strings in the cells, not in a shared-strings part
    item_tail = ""  # what follows the runs or text of every string item

    def __init__(self, rng):
        self.rng = rng

    def phrase(self):
        rng = self.rng
        words = []
        for _ in range(rng.randint(2, 5)):
            words.append(rng.choice(CJK_WORDS) if rng.random() < 0.45 else rng.choice(ASCII_WORDS))
        text = " ".join(words)
        if rng.random() < 0.05:
            text = " " + text  # needs xml:space="preserve"
        return text

    def run_xml(self):
        rng = self.rng
        text = self.phrase()
        space = ' xml:space="preserve"' if text != text.strip() else ""
        t = "<t%s>%s</t>" % (space, xml_escape(text))
        shape = rng.random()
        if shape < 0.08:
            return "<r>%s</r>" % t  # no run properties
        props = []
        if rng.random() < 0.2:
            props.append("<b/>")
        if shape >= 0.16:  # below 0.16: properties without a size
            props.append('<sz val="%s"/>' % rng.choice(SIZES))
        props.append('<color rgb="FF%06X"/>' % rng.randrange(0x1000000))
        props.append('<rFont val="%s"/><family val="2"/><charset val="134"/>' % rng.choice(FONTS))
        return "<r><rPr>%s</rPr>%s</r>" % ("".join(props), t)

    def text_element(self, text):
        space = ' xml:space="preserve"' if text != text.strip() else ""
        return "<t%s>%s</t>" % (space, xml_escape(text))

    def rich_content(self):
        return "".join(self.run_xml() for _ in range(3)) + self.item_tail

    def plain_content(self):
        return self.text_element(self.phrase()) + self.item_tail

    def rich_item(self):
        return "<si>%s</si>" % self.rich_content()

    def plain_item(self):
        return "<si>%s</si>" % self.plain_content()

    def sst_start(self, count, unique):
        return '%s<sst xmlns="%s" count="%d" uniqueCount="%d">' % (DECL, NS_MAIN, count, unique)

    def worksheet_start(self, dimension, cols):
        return ('%s<worksheet xmlns="%s" xmlns:r="%s"><dimension ref="%s"/>'
                '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
                '<sheetFormatPr defaultRowHeight="15"/><cols>%s</cols><sheetData>'
                % (DECL, NS_MAIN, NS_REL, dimension, cols))

    def row_start(self, r, columns):
        return '<row r="%d" spans="1:%d">' % (r, columns)

    def formatted_row(self, r):
        return '<row r="%d" s="1" customFormat="1"><c r="A%d" s="1"/></row>' % (r, r)

    # each kind's cell, to be filled in with its reference and value
    CELLS = {"rich": '<c r="%s" t="s"><v>%d</v></c>',
             "string": '<c r="%s" s="3" t="s"><v>%d</v></c>',
             "number": '<c r="%s"><v>%s</v></c>',
             "date": '<c r="%s" s="2"><v>%d</v></c>',
             "formula": '<c r="%s"><f>B%d*2+1</f><v>%d</v></c>'}

    def cell(self, ref, kind, r, strings):
        """The cell's XML; the rich kind's gaps are decided before."""
        rng, cells = self.rng, self.CELLS
        if kind == "rich":
            return cells[kind] % (ref, strings.index_for("rich", self.rich_item))
        if kind == "string":
            return cells[kind] % (ref, strings.index_for("string", self.plain_item))
        if kind == "number":
            return cells[kind] % (ref, repr(rng.randint(0, 10**7) / 100))
        if kind == "date":
            return cells[kind] % (ref, 40000 + rng.randrange(9000))
        return cells["formula"] % (ref, r, rng.randrange(10**6))

    def styles(self):
        return FIXED_PARTS["xl/styles.xml"]


def choose(rng, weighted):
    """One of [(weight, value)], the weights adding up to 1."""
    pick = rng.random()
    for weight, value in weighted:
        if pick < weight:
            return value
        pick -= weight
    return weighted[-1][1]


# the colours Excel's palette offers first, and the tints of its theme colours
EXCEL_RGB = ["FFFF0000", "FFC00000", "FF0070C0", "FF00B050", "FF7030A0", "FFFFC000"]
EXCEL_TINTS = ["0.39997558519241921", "-0.499984740745262", "0.59999389629810485",
               "-0.249977111117893"]
# fonts as Excel names them in a Chinese locale: (name, family, charset, scheme)
EXCEL_CJK_FONTS = [("宋体", 3, 134, None), ("等线", 3, 134, "minor"), ("微软雅黑", 2, 134, None),
                   ("Calibri", 2, None, "minor"), ("黑体", 3, 134, None)]


class ExcelCjkShape(BenchShape):
    """Excel in a Chinese locale (the corpus's umya__aaa.xlsx, exceljs__richtext_comments.xlsx,
    calamine__issue_530.xlsx)."""

    item_tail = '<phoneticPr fontId="1" type="noConversion"/>'

    def run_xml(self, first=False):
        rng = self.rng
        t = self.text_element(self.phrase())
        # a cell's first run in the cell's own font is written without properties
        if first and rng.random() < 0.35:
            return "<r>%s</r>" % t
        props = []
        if rng.random() < 0.15:
            props.append("<b/>")
        if rng.random() < 0.06:
            props.append("<u/>")
        props.append('<sz val="%s"/>' % rng.choice(SIZES))
        props.append(choose(rng, [
            (0.45, '<color theme="1"/>'),
            (0.30, '<color rgb="%s"/>' % rng.choice(EXCEL_RGB)),
            (0.15, '<color indexed="%d"/>' % rng.choice([8, 10, 12, 20, 48])),
            (0.10, '<color theme="%d" tint="%s"/>' % (rng.choice([3, 4, 9]),
                                                     rng.choice(EXCEL_TINTS))),
        ]))
        name, family, charset, scheme = rng.choice(EXCEL_CJK_FONTS)
        props.append('<rFont val="%s"/><family val="%d"/>' % (name, family))
        if charset is not None:
            props.append('<charset val="%d"/>' % charset)
        if scheme:
            props.append('<scheme val="%s"/>' % scheme)
        return "<r><rPr>%s</rPr>%s</r>" % ("".join(props), t)

    def rich_content(self):
        return "".join(self.run_xml(i == 0) for i in range(3)) + self.item_tail

    def worksheet_start(self, dimension, cols):
        return ('%s<worksheet xmlns="%s" xmlns:r="%s" xmlns:mc="%s" mc:Ignorable="x14ac xr xr2 xr3"'
                ' xmlns:x14ac="%s" xmlns:xr="%s" xmlns:xr2="%s" xmlns:xr3="%s"'
                ' xr:uid="{00000000-0001-0000-0000-000000000000}"><dimension ref="%s"/>'
                '<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>'
                '<sheetFormatPr defaultRowHeight="13.5" x14ac:dyDescent="0.15"/><cols>%s</cols>'
                '<sheetData>' % (DECL, NS_MAIN, NS_REL, NS_MC, NS_X14AC, NS_XR, NS_XR2, NS_XR3,
                                 dimension, cols))

    def row_start(self, r, columns):
        if r % 17 == 0:
            return ('<row r="%d" spans="1:%d" ht="20.25" customHeight="1" x14ac:dyDescent="0.15">'
                    % (r, columns))
        return '<row r="%d" spans="1:%d" x14ac:dyDescent="0.15">' % (r, columns)

    def formatted_row(self, r):
        return ('<row r="%d" spans="1:1" s="1" customFormat="1" x14ac:dyDescent="0.15">'
                '<c r="A%d" s="1"/></row>' % (r, r))

    CELLS = {"rich": '<c r="%s" s="4" t="s"><v>%d</v></c>',
             "string": '<c r="%s" s="3" t="s"><v>%d</v></c>',
             "number": '<c r="%s" s="5"><v>%s</v></c>',
             "date": '<c r="%s" s="2"><v>%d</v></c>',
             "formula": '<c r="%s" s="5"><f>B%d*2+1</f><v>%d</v></c>'}

    def styles(self):
        return PRODUCER_STYLES


class WpsShape(BenchShape):
    """WPS (the corpus's poi__stress020.xlsx, umya__issue_232.xlsx)."""

    FONTS = [("宋体", 134), ("Times New Roman", 0), ("Arial", 134), ("微软雅黑", 134)]

    def run_xml(self, first=False):
        rng = self.rng
        t = self.text_element(self.phrase())
        if first and rng.random() < 0.4:
            return "<r>%s</r>" % t
        props = []
        if rng.random() < 0.15:
            props.append("<b/>")
        props.append('<sz val="%s"/>' % rng.choice(SIZES))
        color = rng.random()
        if color < 0.4:
            props.append('<color theme="1"/>')
        elif color < 0.6:
            props.append('<color rgb="%s"/>' % rng.choice(EXCEL_RGB))
        name, charset = rng.choice(self.FONTS)
        props.append('<rFont val="%s"/><charset val="%d"/>' % (name, charset))
        if rng.random() < 0.3:
            props.append('<scheme val="minor"/>')
        return "<r><rPr>%s</rPr>%s</r>" % ("".join(props), t)

    def rich_content(self):
        return "".join(self.run_xml(i == 0) for i in range(3))

    def sst_start(self, count, unique):
        return '%s<sst xmlns="%s" count="%d">' % (DECL, NS_MAIN, count)

    def worksheet_start(self, dimension, cols):
        return ('%s<worksheet xmlns="%s" xmlns:r="%s" xmlns:xdr="%s" xmlns:x14="%s" xmlns:mc="%s">'
                '<sheetPr/><dimension ref="%s"/><sheetViews><sheetView tabSelected="1"'
                ' workbookViewId="0"><selection activeCell="A1" sqref="A1"/></sheetView>'
                '</sheetViews><sheetFormatPr defaultColWidth="9" defaultRowHeight="13.5"/>'
                '<cols>%s</cols><sheetData>'
                % (DECL, NS_MAIN, NS_REL, NS_XDR, NS_X14, NS_MC, dimension, cols))

    def row_start(self, r, columns):
        if r % 3 == 0:
            return '<row r="%d" ht="15" spans="1:%d">' % (r, columns)
        return '<row r="%d" spans="1:%d">' % (r, columns)

    def formatted_row(self, r):
        return '<row r="%d" s="1" customFormat="1"><c r="A%d" s="1"/></row>' % (r, r)

    CELLS = ExcelCjkShape.CELLS
    styles = ExcelCjkShape.styles


class LibreOfficeShape(BenchShape):
    """LibreOffice (the corpus's closedxml__preserve_space.xlsx, calamine__rph.xlsx,
    phpss__issue.4037.xlsx)."""

    FONTS = ["Arial", "Calibri", "Noto Sans CJK SC", "Droid Sans Fallback"]

    def phrase(self):
        text = BenchShape.phrase(self)
        if self.rng.random() < 0.03:
            text += "\n" + BenchShape.phrase(self)
        return text

    def text_element(self, text):
        return '<t xml:space="preserve">%s</t>' % xml_escape(text).replace("\n", "&#10;")

    def run_xml(self, first=False):
        rng = self.rng
        t = self.text_element(self.phrase())
        props = []
        if rng.random() < 0.15:
            props.append('<b val="true"/>')
        if rng.random() < 0.05:
            props.append('<i val="true"/>')
        props.append('<sz val="%s"/>' % rng.choice(SIZES))
        if rng.random() < 0.5:
            props.append('<color rgb="FF000000"/>')
        props.append('<rFont val="%s"/><family val="2"/><charset val="1"/>' % rng.choice(self.FONTS))
        return "<r><rPr>%s</rPr>%s</r>" % ("".join(props), t)

    def worksheet_start(self, dimension, cols):
        return ('%s<worksheet xmlns="%s" xmlns:r="%s" xmlns:xdr="%s" xmlns:x14="%s" xmlns:xr2="%s"'
                ' xmlns:mc="%s"><sheetPr filterMode="false"><pageSetUpPr fitToPage="false"/>'
                '</sheetPr><dimension ref="%s"/><sheetViews><sheetView showFormulas="false"'
                ' showGridLines="true" showRowColHeaders="true" showZeros="true"'
                ' rightToLeft="false" tabSelected="true" showOutlineSymbols="true"'
                ' defaultGridColor="true" view="normal" topLeftCell="A1" colorId="64"'
                ' zoomScale="100" zoomScaleNormal="100" zoomScalePageLayoutView="100"'
                ' workbookViewId="0"/></sheetViews><sheetFormatPr defaultColWidth="11.53515625"'
                ' defaultRowHeight="12.8" zeroHeight="false" outlineLevelRow="0"'
                ' outlineLevelCol="0"></sheetFormatPr><cols>%s</cols><sheetData>'
                % (DECL, NS_MAIN, NS_REL, NS_XDR, NS_X14, NS_XR2, NS_MC, dimension, cols))

    def row_start(self, r, columns):
        return ('<row r="%d" customFormat="false" ht="12.8" hidden="false" customHeight="false"'
                ' outlineLevel="0" collapsed="false">' % r)

    def formatted_row(self, r):
        return ('<row r="%d" s="1" customFormat="true" ht="12.8" hidden="false"'
                ' customHeight="false" outlineLevel="0" collapsed="false">'
                '<c r="A%d" s="1"/></row>' % (r, r))

    CELLS = {"rich": '<c r="%s" s="0" t="s"><v>%d</v></c>',
             "string": '<c r="%s" s="3" t="s"><v>%d</v></c>',
             "number": '<c r="%s" s="0" t="n"><v>%s</v></c>',
             "date": '<c r="%s" s="2" t="n"><v>%d</v></c>',
             "formula": '<c r="%s" s="0" t="n"><f aca="false">B%d*2+1</f><v>%d</v></c>'}

    styles = ExcelCjkShape.styles


class InlineShape(BenchShape):
    """Inline strings as XlsxWriter's constant-memory mode and openpyxl write them (the corpus's
    calamine__table_with_absolute_paths.xlsx)."""

    inline = True

    def run_xml(self, first=False):
        rng = self.rng
        t = self.text_element(self.phrase())
        # a run in the cell's own format has no properties
        if first and rng.random() < 0.3:
            return "<r>%s</r>" % t
        props = []
        if rng.random() < 0.15:
            props.append("<b/>")
        if rng.random() < 0.05:
            props.append("<i/>")
        props.append('<sz val="%s"/>' % rng.choice(SIZES))
        if rng.random() < 0.3:
            props.append('<color rgb="%s"/>' % rng.choice(EXCEL_RGB))
        else:
            props.append('<color theme="1"/>')
        props.append('<rFont val="Calibri"/><family val="2"/><scheme val="minor"/>')
        return "<r><rPr>%s</rPr>%s</r>" % ("".join(props), t)

    def rich_content(self):
        return "".join(self.run_xml(i == 0) for i in range(3))

    def cell(self, ref, kind, r, strings):
        if kind == "rich":
            return ('<c r="%s" t="inlineStr"><is>%s</is></c>'
                    % (ref, strings.content_for("rich", self.rich_content)))
        if kind == "string":
            return ('<c r="%s" s="3" t="inlineStr"><is>%s</is></c>'
                    % (ref, strings.content_for("string", self.plain_content)))
        return BenchShape.cell(self, ref, kind, r, strings)

    styles = ExcelCjkShape.styles


SHAPES = {"bench": BenchShape, "excel-cjk": ExcelCjkShape, "wps": WpsShape,
          "libreoffice": LibreOfficeShape, "inline": InlineShape}


class SharedStrings:
    """Items spill to a temporary file; the part is written after the sheet that uses them."""

    def __init__(self, rng):
        self.rng = rng
        self.file = tempfile.TemporaryFile()
        self.pending = []
        self.count = 0
        self.unique = 0
        self.recent = {"rich": [], "string": []}

    def index_for(self, kind, make_item):
        self.count += 1
        pool = self.recent[kind]
        if pool and self.rng.random() < REPEAT_SHARE:
            return self.rng.choice(pool)
        index = self.unique
        self.unique += 1
        self.pending.append(make_item())
        if len(pool) < 500:
            pool.append(index)
        else:
            pool[self.rng.randrange(500)] = index
        if len(self.pending) >= 20000:
            self.flush()
        return index

    def flush(self):
        self.file.write("".join(self.pending).encode())
        self.pending.clear()

    def write_part(self, zf, shape):
        self.flush()
        self.file.seek(0)
        with zf.open(fixed_info("xl/sharedStrings.xml"), "w") as out:
            out.write(shape.sst_start(self.count, self.unique).encode())
            while True:
                block = self.file.read(1 << 24)
                if not block:
                    break
                out.write(block)
            out.write(b"</sst>")


class InlineStrings:
    """The texts of inline strings, about as many repeated as the shared strings repeat."""

    def __init__(self, rng):
        self.rng = rng
        self.recent = {"rich": [], "string": []}

    def content_for(self, kind, make_content):
        pool = self.recent[kind]
        if pool and self.rng.random() < REPEAT_SHARE:
            return self.rng.choice(pool)
        content = make_content()
        if len(pool) < 500:
            pool.append(content)
        else:
            pool[self.rng.randrange(500)] = content
        return content


def merged_ranges(rows, columns):
    ranges = []
    for top in (5, rows // 3, rows // 2):
        if top + 2 <= rows:
            ranges.append("A%d:A%d" % (top, top + 2))  # reaches into the filtered column
    if rows >= 20 and columns >= 3:
        ranges.append("B20:C20")
    if rows >= 50 and columns >= 2:
        ranges.append("A%d:B%d" % (rows - 10, rows - 9))
    return ranges


def write_sheet(zf, rows, columns, shape, strings):
    rng = shape.rng
    letters = [column_letters(c) for c in range(1, columns + 1)]
    kinds = [COLUMN_KINDS[(c - 1) % len(COLUMN_KINDS)] for c in range(1, columns + 1)]
    with zf.open(fixed_info("xl/worksheets/sheet1.xml"), "w") as out:
        cols = "".join('<col min="%d" max="%d" width="%d" style="%d" customWidth="1"/>'
                       % (c, c, 14 + 8 * (kinds[c - 1] == "rich"), 1 + (c == 2))
                       for c in range(1, columns + 1))
        dimension = "A1:%s%d" % (letters[-1], rows + TRAILING_FORMATTED_ROWS)
        out.write(shape.worksheet_start(dimension, cols).encode())
        chunk = []
        for r in range(1, rows + 1):
            cells = []
            for c in range(columns):
                kind = kinds[c]
                if kind == "rich" and c > 0 and rng.random() < 0.1:
                    continue  # some gaps
                cells.append(shape.cell("%s%d" % (letters[c], r), kind, r, strings))
            chunk.append('%s%s</row>' % (shape.row_start(r, columns), "".join(cells)))
            if len(chunk) >= 5000:
                out.write("".join(chunk).encode())
                chunk.clear()
        for r in range(rows + 1, rows + TRAILING_FORMATTED_ROWS + 1):
            chunk.append(shape.formatted_row(r))
        out.write("".join(chunk).encode())
        merged = merged_ranges(rows, columns)
        merge_xml = ""
        if merged:
            merge_xml = '<mergeCells count="%d">%s</mergeCells>' % (
                len(merged), "".join('<mergeCell ref="%s"/>' % m for m in merged))
        out.write(('</sheetData>%s<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75"'
                   ' header="0.3" footer="0.3"/></worksheet>' % merge_xml).encode())


def png_image(width, height, rng):
    raw = bytearray()
    for _ in range(height):
        raw.append(0)
        raw.extend(rng.randrange(256) for _ in range(width * 3))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


FIXED_PARTS = {
    "[Content_Types].xml": DECL + (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="png" ContentType="image/png"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
        '<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
        '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
        '</Types>'),
    "_rels/.rels": DECL + (
        '<Relationships xmlns="%s">'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>' % PKG_REL),
    "docProps/app.xml": DECL + (
        '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
        '<Application>Tavrel bench</Application></Properties>'),
    "docProps/core.xml": DECL + (
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"'
        ' xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>bench</dc:creator></cp:coreProperties>'),
    "xl/workbook.xml": DECL + (
        '<workbook xmlns="%s" xmlns:r="%s"><bookViews><workbookView activeTab="0"/></bookViews>'
        '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Picture" sheetId="2" r:id="rId2"/></sheets>'
        '<calcPr calcId="191029"/></workbook>' % (NS_MAIN, NS_REL)),
    "xl/_rels/workbook.xml.rels": DECL + (
        '<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="%s/worksheet" Target="worksheets/sheet2.xml"/>'
        '<Relationship Id="rId3" Type="%s/theme" Target="theme/theme1.xml"/>'
        '<Relationship Id="rId4" Type="%s/styles" Target="styles.xml"/>'
        '<Relationship Id="rId5" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
        '</Relationships>' % (PKG_REL, NS_REL, NS_REL, NS_REL, NS_REL, NS_REL)),
    "xl/styles.xml": DECL + (
        '<styleSheet xmlns="%s"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/></numFmts>'
        '<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>'
        '<font><b/><sz val="11"/><name val="宋体"/><charset val="134"/></font></fonts>'
        '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
        '<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/><bgColor indexed="64"/></patternFill></fill></fills>'
        '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
        '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>'
        '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
        '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>'
        '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
        '</styleSheet>' % NS_MAIN),
    "xl/theme/theme1.xml": DECL + (
        '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">'
        '<a:themeElements><a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>'
        '<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1></a:clrScheme>'
        '<a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri Light"/></a:majorFont>'
        '<a:minorFont><a:latin typeface="Calibri"/></a:minorFont></a:fontScheme>'
        '<a:fmtScheme name="Office"/></a:themeElements></a:theme>'),
    "xl/worksheets/sheet2.xml": DECL + (
        '<worksheet xmlns="%s" xmlns:r="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
        '<drawing r:id="rId1"/></worksheet>' % (NS_MAIN, NS_REL)),
    "xl/worksheets/_rels/sheet2.xml.rels": DECL + (
        '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/drawing" Target="../drawings/drawing1.xml"/>'
        '</Relationships>' % (PKG_REL, NS_REL)),
    "xl/drawings/drawing1.xml": DECL + (
        '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"'
        ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s">'
        '<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
        '<xdr:ext cx="1219200" cy="1219200"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Picture 1"/><xdr:cNvPicPr/></xdr:nvPicPr>'
        '<xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
        '<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>'
        '</xdr:wsDr>' % NS_REL),
    "xl/drawings/_rels/drawing1.xml.rels": DECL + (
        '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/image" Target="../media/image1.png"/>'
        '</Relationships>' % (PKG_REL, NS_REL)),
}


# The styles of the other programs' shapes: Chinese fonts, and the cell styles their cells name
# (4 the rich column's, 5 numbers').
PRODUCER_STYLES = DECL + (
    '<styleSheet xmlns="%s"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/></numFmts>'
    '<fonts count="3"><font><sz val="11"/><color theme="1"/><name val="等线"/><family val="3"/>'
    '<charset val="134"/><scheme val="minor"/></font>'
    '<font><b/><sz val="11"/><name val="宋体"/><family val="3"/><charset val="134"/></font>'
    '<font><sz val="9"/><name val="宋体"/><family val="3"/><charset val="134"/></font></fonts>'
    '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
    '<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/><bgColor indexed="64"/></patternFill></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="6"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>'
    '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"'
    ' applyAlignment="1"><alignment wrapText="1"/></xf>'
    '<xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="常规" xfId="0" builtinId="0"/></cellStyles>'
    '</styleSheet>' % NS_MAIN)


def without_shared_strings(text):
    """A part's XML without the elements that name the shared strings, for a workbook of inline
    strings: each such element is one tag."""
    return "<".join(piece for piece in text.split("<") if "sharedStrings" not in piece)


def fixed_info(name):
    # a fixed timestamp keeps the output identical from run to run
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info._compresslevel = 6
    return info


def generate(rows, columns, path, seed, shape_name="bench"):
    shape = SHAPES[shape_name](random.Random(seed))
    strings_rng = random.Random(seed + 1)
    strings = InlineStrings(strings_rng) if shape.inline else SharedStrings(strings_rng)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as zf:
        for name in ["[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                     "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                     "xl/theme/theme1.xml"]:
            text = shape.styles() if name == "xl/styles.xml" else FIXED_PARTS[name]
            if shape.inline:
                text = without_shared_strings(text)
            zf.writestr(fixed_info(name), text.encode())
        write_sheet(zf, rows, columns, shape, strings)
        if not shape.inline:
            strings.write_part(zf, shape)
        for name in ["xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet2.xml.rels",
                     "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels"]:
            zf.writestr(fixed_info(name), FIXED_PARTS[name].encode())
        zf.writestr(fixed_info("xl/media/image1.png"), png_image(96, 96, random.Random(seed + 2)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("rows", type=int)
    parser.add_argument("columns", type=int)
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--shape", choices=sorted(SHAPES), default="bench",
                        help="whose way of writing the parts (see above)")
    args = parser.parse_args()
    generate(args.rows, args.columns, args.output, args.seed, args.shape)


if __name__ == "__main__":
    main()
