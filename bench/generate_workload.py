#!/usr/bin/env python3
"""Deterministic benchmark workbooks.

    generate_workload.py ROWS COLUMNS OUT.xlsx [--seed N]

Sheet 1 ("Data") holds ROWS rows of COLUMNS columns whose kinds repeat the pattern below;
column A is always rich text, the column the benchmark filters. Rich-text cells have 3 runs
in sizes 6 to 16 (10.5 included), some runs without run properties and some without a size,
texts mixing ASCII and CJK, and about 30% of the string cells repeat an earlier text. Then
numbers, dates, formulas with cached values, plain strings, a few merged ranges, column
definitions and formatted trailing rows. Sheet 2 ("Picture") holds a drawing with a PNG image.
The same arguments always give the same bytes.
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


class TextMaker:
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

    def rich_item(self):
        return "<si>%s</si>" % "".join(self.run_xml() for _ in range(3))

    def plain_item(self):
        text = self.phrase()
        space = ' xml:space="preserve"' if text != text.strip() else ""
        return "<si><t%s>%s</t></si>" % (space, xml_escape(text))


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

    def write_part(self, zf):
        self.flush()
        self.file.seek(0)
        with zf.open(fixed_info("xl/sharedStrings.xml"), "w") as out:
            out.write(('%s<sst xmlns="%s" count="%d" uniqueCount="%d">'
                       % (DECL, NS_MAIN, self.count, self.unique)).encode())
            while True:
                block = self.file.read(1 << 24)
                if not block:
                    break
                out.write(block)
            out.write(b"</sst>")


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


def write_sheet(zf, rows, columns, rng, strings):
    texts = TextMaker(rng)
    letters = [column_letters(c) for c in range(1, columns + 1)]
    kinds = [COLUMN_KINDS[(c - 1) % len(COLUMN_KINDS)] for c in range(1, columns + 1)]
    with zf.open(fixed_info("xl/worksheets/sheet1.xml"), "w") as out:
        cols = "".join('<col min="%d" max="%d" width="%d" style="%d" customWidth="1"/>'
                       % (c, c, 14 + 8 * (kinds[c - 1] == "rich"), 1 + (c == 2))
                       for c in range(1, columns + 1))
        out.write(('%s<worksheet xmlns="%s" xmlns:r="%s"><dimension ref="A1:%s%d"/>'
                   '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
                   '<sheetFormatPr defaultRowHeight="15"/><cols>%s</cols><sheetData>'
                   % (DECL, NS_MAIN, NS_REL, letters[-1], rows + TRAILING_FORMATTED_ROWS, cols))
                  .encode())
        chunk = []
        for r in range(1, rows + 1):
            cells = []
            for c in range(columns):
                ref = "%s%d" % (letters[c], r)
                kind = kinds[c]
                if kind == "rich":
                    if c > 0 and rng.random() < 0.1:
                        continue  # some gaps
                    cells.append('<c r="%s" t="s"><v>%d</v></c>'
                                 % (ref, strings.index_for("rich", texts.rich_item)))
                elif kind == "string":
                    cells.append('<c r="%s" s="3" t="s"><v>%d</v></c>'
                                 % (ref, strings.index_for("string", texts.plain_item)))
                elif kind == "number":
                    cells.append('<c r="%s"><v>%s</v></c>' % (ref, repr(rng.randint(0, 10**7) / 100)))
                elif kind == "date":
                    cells.append('<c r="%s" s="2"><v>%d</v></c>' % (ref, 40000 + rng.randrange(9000)))
                else:
                    cells.append('<c r="%s"><f>B%d*2+1</f><v>%d</v></c>' % (ref, r, rng.randrange(10**6)))
            chunk.append('<row r="%d" spans="1:%d">%s</row>' % (r, columns, "".join(cells)))
            if len(chunk) >= 5000:
                out.write("".join(chunk).encode())
                chunk.clear()
        for r in range(rows + 1, rows + TRAILING_FORMATTED_ROWS + 1):
            chunk.append('<row r="%d" s="1" customFormat="1"><c r="A%d" s="1"/></row>' % (r, r))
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


def fixed_info(name):
    # a fixed timestamp keeps the output identical from run to run
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info._compresslevel = 6
    return info


def generate(rows, columns, path, seed):
    rng = random.Random(seed)
    strings = SharedStrings(random.Random(seed + 1))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as zf:
        for name in ["[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                     "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                     "xl/theme/theme1.xml"]:
            zf.writestr(fixed_info(name), FIXED_PARTS[name].encode())
        write_sheet(zf, rows, columns, rng, strings)
        strings.write_part(zf)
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
    args = parser.parse_args()
    generate(args.rows, args.columns, args.output, args.seed)


if __name__ == "__main__":
    main()
