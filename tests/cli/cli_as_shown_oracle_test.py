"""The "as shown" oracle (as_shown_oracle.py): its reading of LibreOffice's flat OpenDocument on
a workbook whose shown sizes are known, then `tavrel-filter --as-shown` against it on that
workbook and a few corpus files with rich text."""

import os
import sys
import unittest
import zipfile

import as_shown_oracle as oracle
from cli_harness import SKIPPED, TempDir

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

# fonts[0] is the default font (11 pt); font 3 has no size of its own
FONT_SIZES = [11, 8, 14, None, 10]
# cellXfs: style i uses font i
ROW_STYLE = 1  # row 5 has a custom format of 8 pt
COLUMN_B_STYLE = 1  # column B is styled 8 pt; column C has no style


def run(text, size=None, props=True, bold=False):
    if not props:
        return ("<r><t xml:space=\"preserve\">%s</t></r>" % text)
    inner = ("<b/>" if bold else "") + ('<sz val="%s"/>' % size if size is not None else "")
    return "<r><rPr>%s<rFont val=\"Arial\"/></rPr><t xml:space=\"preserve\">%s</t></r>" % (
        inner, text)


# (cell reference, style or None, kind, content, {min size: text shown at that size or more});
# kind "s": a shared string item (content: its inner XML), "is": inline, "n"/"b": values,
# "f": a formula with a cached number
CASES = [
    ("B1", 2, "s", run("大标题", props=False) + run("小注", 6) + run("Keep", 12),
     {10: "大标题Keep", 14: "大标题"}),
    ("B2", 1, "s", run("eight", props=False) + run("boldnosz", bold=True) + run("ten", 10),
     {10: "ten", 14: ""}),
    ("B3", 2, "s", "<t>plain14</t>", {10: "plain14", 14: "plain14"}),
    ("B4", 1, "s", "<t>plain8</t>", {10: "", 14: ""}),
    ("B5", None, "s", "<t>rowstyle8</t>", {10: "", 14: ""}),
    ("B6", None, "s", "<t>colstyle8</t>", {10: "", 14: ""}),
    ("B7", 4, "s", run("十点", props=False) + run("十六", 16), {10: "十点十六", 14: "十六"}),
    ("C1", None, "s", run("default11", props=False) + run("nine", 9),
     {10: "default11", 14: ""}),
    ("C2", 3, "s", "<t>fontnosz</t>", {10: "fontnosz", 14: ""}),
    ("C3", 1, "is", run("small", props=False) + run("Big", 16), {10: "Big", 14: "Big"}),
    ("C4", 2, "n", "42", None),
    ("C5", None, "f", "6", None),
    ("C6", 2, "b", "1", None),
    ("C7", 2, "s", run("line1\nmore", 12) + run("small", 6), {10: "line1\nmore", 14: ""}),
    ("C8", None, "s", run("中文大字", 14) + run("小字", 8), {10: "中文大字", 14: "中文大字"}),
    ("C9", 1, "s", run("bold", bold=True) + run("twelve", 12), {10: "twelve", 14: ""}),
]


def generated_workbook(path):
    strings = [content for _, _, kind, content, _ in CASES if kind == "s"]
    rows = {}
    index = 0
    for ref, style, kind, content, _ in CASES:
        s = ' s="%d"' % style if style is not None else ""
        if kind == "s":
            cell = '<c r="%s"%s t="s"><v>%d</v></c>' % (ref, s, index)
            index += 1
        elif kind == "is":
            cell = '<c r="%s"%s t="inlineStr"><is>%s</is></c>' % (ref, s, content)
        elif kind == "f":
            cell = '<c r="%s"%s><f>2*3</f><v>%s</v></c>' % (ref, s, content)
        else:
            t = ' t="b"' if kind == "b" else ""
            cell = '<c r="%s"%s%s><v>%s</v></c>' % (ref, s, t, content)
        rows.setdefault(int(ref[1:]), []).append(cell)
    row_xml = "".join(
        '<row r="%d"%s>%s</row>' % (r, ' s="%d" customFormat="1"' % ROW_STYLE if r == 5 else "",
                                   "".join(cells)) for r, cells in sorted(rows.items()))
    sheet = ('<worksheet xmlns="%s"><cols><col min="2" max="2" width="20" style="%d"/></cols>'
             "<sheetData>%s</sheetData></worksheet>" % (MAIN_NS, COLUMN_B_STYLE, row_xml))
    fonts = "".join("<font>%s<name val=\"宋体\"/></font>" % ('<sz val="%s"/>' % s if s else "")
                    for s in FONT_SIZES)
    xfs = "".join('<xf numFmtId="0" fontId="%d" fillId="0" borderId="0" xfId="0"%s/>'
                  % (i, ' applyFont="1"' if i else "") for i in range(len(FONT_SIZES)))
    styles = ('<styleSheet xmlns="%s"><fonts count="%d">%s</fonts>'
              '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
              '<borders count="1"><border/></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
              '</cellStyleXfs><cellXfs count="%d">%s</cellXfs>'
              '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/>'
              "</cellStyles></styleSheet>" % (MAIN_NS, len(FONT_SIZES), fonts, len(FONT_SIZES),
                                               xfs))
    sst = '<sst xmlns="%s">%s</sst>' % (MAIN_NS, "".join("<si>%s</si>" % s for s in strings))
    ct = ("http://schemas.openxmlformats.org/package/2006/content-types",
          "application/vnd.openxmlformats-")
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    parts = {
        "[Content_Types].xml": (
            '<Types xmlns="%s"><Default Extension="rels" ContentType="%spackage.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="%sofficedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sofficedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/styles.xml" ContentType="%sofficedocument.spreadsheetml.styles+xml"/>'
            '<Override PartName="/xl/sharedStrings.xml" ContentType="%sofficedocument.spreadsheetml.sharedStrings+xml"/>'
            "</Types>" % (ct[0], ct[1], ct[1], ct[1], ct[1], ct[1])),
        "_rels/.rels": ('<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                        'Target="xl/workbook.xml"/></Relationships>' % (pkg, rel)),
        "xl/workbook.xml": ('<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sizes" '
                            'sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN_NS, rel)),
        "xl/_rels/workbook.xml.rels": (
            '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
            'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/styles" '
            'Target="styles.xml"/><Relationship Id="rId3" Type="%s/sharedStrings" '
            'Target="sharedStrings.xml"/></Relationships>' % (pkg, rel, rel, rel)),
        "xl/worksheets/sheet1.xml": sheet,
        "xl/styles.xml": styles,
        "xl/sharedStrings.xml": sst,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, xml in parts.items():
            z.writestr(name, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' + xml)
    return path


# corpus files with rich text made by WPS, Excel and LibreOffice; a quick sample of the corpus
CORPUS_SAMPLE = ["umya__issue_232.xlsx", "poi__stress020.xlsx", "phpss__26template.xlsx"]


class AsShownOracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (oracle.shutil.which("soffice") or oracle.shutil.which("libreoffice")):
            raise unittest.SkipTest("soffice is not installed")
        cls.temp = TempDir("tavrel-oracle-")
        cls.workbook = generated_workbook(cls.temp.join("sizes.xlsx"))
        fods = oracle.convert_to_fods([cls.workbook], cls.temp.join("fods"), cls.temp.join("lo"))
        cls.fods = fods[cls.workbook]
        if cls.fods is None:
            raise unittest.SkipTest("LibreOffice did not convert the workbook")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def expected(self, column):
        return {int(ref[1:]): shown for ref, _, _, _, shown in CASES if ref[0] == column}

    def test_format_reading_gives_the_shown_sizes(self):
        book = oracle.Xlsx(self.workbook)
        for column in "BC":
            cells = book.column_cells(1, oracle.column_number(column))
            for row, shown in self.expected(column).items():
                for min_size, text in (shown or {}).items():
                    with self.subTest(cell="%s%d" % (column, row), min_size=min_size):
                        self.assertEqual(oracle.keep_by_format(cells[row], min_size), text)

    def test_libreoffice_shows_the_runs_at_the_format_sizes(self):
        # the cells where LibreOffice resolves a size its own way are listed with the reason
        ods = oracle.FlatOds(self.fods)
        differs = {}
        for column in "BC":
            cells = ods.column_cells(1, oracle.column_number(column))
            for row, shown in self.expected(column).items():
                ref = "%s%d" % (column, row)
                if shown is None:
                    self.assertNotEqual(cells[row]["kind"], "string", ref)
                    continue
                for min_size, text in shown.items():
                    got = oracle.keep_from_ods(cells[row]["runs"], min_size)
                    if got != text:
                        differs.setdefault(ref, []).append((min_size, got, text))
        self.assertEqual(set(differs), LIBREOFFICE_DIFFERS, differs)

    def test_cli_agrees_with_the_oracle(self):
        cli = os.environ.get("TAVREL_FILTER")
        if not cli or not oracle.cli_supports_as_shown(cli):
            self.skipTest("the CLI has no --as-shown")
        corpus = os.environ.get("TAVREL_CORPUS_DIR", "")
        files = [self.workbook] + [os.path.join(corpus, "files", name) for name in CORPUS_SAMPLE
                                   if corpus and os.path.isfile(os.path.join(corpus, "files", name))]
        for column in "BC":
            with self.subTest(column=column):
                status = oracle.main(["--cli", cli, "--column", column, "--min-size", "10",
                                      "--min-size", "14", self.workbook])
                self.assertEqual(status, 0)
        self.assertEqual(oracle.main(["--cli", cli, *files[1:]]) if files[1:] else 0, 0)


# Cells of the generated workbook where LibreOffice shows another size than the format's rule:
# a run with properties but no size. LibreOffice builds such a run's font from the workbook's
# default font (fonts[0], 11 pt) and lays the run's own properties over it, so "boldnosz" (B2)
# and "bold" (C9) show at 11 pt; by the format the size is missing, and the cell's font (8 pt
# here) supplies it.
LIBREOFFICE_DIFFERS = {"B2", "C9"}

if __name__ == "__main__":
    result = unittest.main(exit=False).result
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)
