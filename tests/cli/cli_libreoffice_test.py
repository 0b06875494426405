"""tavrel-filter on workbooks that LibreOffice wrote from a hand-made flat ODF spreadsheet
with rich-text cells, and LibreOffice reading the filtered copies back."""

import csv
import os
import shutil
import sys
import unittest

from cli_harness import (CSV_UTF8, SKIPPED, LibreOffice, TempDir, filtered, json_lines,
                         require_cli, run_cli, sha256, untouched_part_faults, xlsx_reader)

STYLES = {"T14": "14pt", "T4": "4pt", "T10": "10pt", "T8": "8pt", "T16": "16pt",
          "T20": "20pt", "T3": "3pt"}


def span(style, text):
    return f'<text:span text:style-name="{style}">{text}</text:span>'


def string_cell(content, extra=""):
    return (f'<table:table-cell office:value-type="string"{extra}>'
            f"<text:p>{content}</text:p></table:table-cell>")


# font sizes apply to Latin, CJK and complex scripts alike: LibreOffice keeps one size per
# script and splits a span where the script changes
# column A of the first sheet: (content of A, note in B)
ROWS = [
    (string_cell(span("T14", "大字 Big") + span("T4", "tiny") + span("T10", "中等")), "14/4/10"),
    (string_cell(span("T8", "八号") + span("T16", "十六号")), "8/16"),
    (string_cell("plain text"), "plain"),
    ('<table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p>'
     "</table:table-cell>", "number"),
    (string_cell(span("T20", "合并") + span("T3", "x"), ' table:number-rows-spanned="2"'),
     "merged A5:A6"),
    ("<table:covered-table-cell/>", "covered"),
]

# the texts of A1 to A6 after a filter with the given minimum; the merged range is walked
# twice, at its top-left cell, the second time from the result of the first
EXPECTED = {
    "5": ["大字 Big中等", "八号十六号", "", "", "合并", "合并"],
    "12": ["大字 Big", "十六号", "", "", "", ""],
}


# the texts of A1 to A5 at a minimum of 12 in the modes that go by what is shown or keep
# formatting: the plain string shows at the default 10 pt, the number stays, and the merged
# range is filtered once
MODES_AT_12 = ["大字 Big", "十六号", "", "3", "合并"]


def flat_ods():
    styles = "".join(
        f'<style:style style:name="{name}" style:family="text">'
        f'<style:text-properties fo:font-size="{size}" style:font-size-asian="{size}" '
        f'style:font-size-complex="{size}"/></style:style>'
        for name, size in STYLES.items())
    rows = "".join(f"<table:table-row>{a}{string_cell(note)}</table:table-row>"
                   for a, note in ROWS)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>{styles}</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="富文本"><table:table-column table:number-columns-repeated="2"/>{rows}</table:table>
<table:table table:name="Other"><table:table-row>{string_cell(span("T3", "keep") + span("T14", " me"))}</table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
"""


class LibreOfficeWorkbookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = TempDir("tavrel-lo-")
        cls.office = LibreOffice(cls.temp.join("profile"))
        source = cls.temp.join("rich.fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(flat_ods())
        cls.workbook = cls.office.convert(source, "xlsx", cls.temp.join("xlsx"))
        if cls.workbook is None:
            raise RuntimeError("LibreOffice could not convert the flat ODF fixture")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_libreoffice_wrote_rich_text_runs(self):
        a1 = xlsx_reader.column_cells(self.workbook, 1, "A")[0]
        self.assertEqual(a1.kind, "rich")
        # LibreOffice may split a span where the script changes; join runs of equal size
        pieces = []
        for run in a1.runs:
            if pieces and pieces[-1][1] == float(run.size):
                pieces[-1][0] += run.text
            else:
                pieces.append([run.text, float(run.size)])
        self.assertEqual(pieces, [["大字 Big", 14], ["tiny", 4], ["中等", 10]])

    def test_filtered_cells_untouched_parts_and_reading_back(self):
        for minimum, texts in EXPECTED.items():
            with self.subTest(minimum=minimum):
                folder = self.temp.join(f"min{minimum}")
                source = f"{folder}/rich.xlsx"
                os.makedirs(folder, exist_ok=True)
                shutil.copy(self.workbook, source)
                before = sha256(source)

                completed = run_cli(["--json", "--min-size", minimum, source])
                [line] = json_lines(completed)
                self.assertEqual((completed.returncode, line["result"]), (0, 0))
                self.assertEqual((line["total"], line["progress"]), (6, 6))
                self.assertEqual(sha256(source), before)

                output = filtered(source)
                cells = xlsx_reader.column_cells(output, 1, "A")
                self.assertEqual([c.ref for c in cells], [f"A{r}" for r in range(1, 7)])
                top_cells = [c for c in cells if c.ref != "A6"]
                for cell in top_cells:
                    self.assertEqual([(r.font, r.size) for r in cell.runs], [("宋体", "9")], cell)
                self.assertEqual([c.text for c in top_cells], texts[:5])
                notes = [c.text for c in xlsx_reader.column_cells(output, 1, "B")]
                self.assertEqual(notes, [note for _, note in ROWS])
                self.assertEqual(untouched_part_faults(source, output), [])

                csv_path = self.office.convert(output, CSV_UTF8, f"{folder}/csv")
                self.assertIsNotNone(csv_path, "LibreOffice could not open the filtered copy")
                with open(csv_path, encoding="utf-8") as f:
                    rows = list(csv.reader(f))
                self.assertEqual([row[0] for row in rows[:5]], texts[:5])

    def test_as_shown_and_keep_format_outputs_open_in_libreoffice(self):
        source_runs = xlsx_reader.column_cells(self.workbook, 1, "A")[0].runs
        for modes in (["--as-shown"], ["--keep-format"], ["--as-shown", "--keep-format"]):
            with self.subTest(modes=modes):
                folder = self.temp.join("modes" + "".join(modes))
                source = f"{folder}/rich.xlsx"
                os.makedirs(folder, exist_ok=True)
                shutil.copy(self.workbook, source)
                completed = run_cli(["--json", "--min-size", "12", *modes, source])
                [line] = json_lines(completed)
                self.assertEqual((completed.returncode, line["result"]), (0, 0))

                output = filtered(source)
                cells = xlsx_reader.column_cells(output, 1, "A")
                self.assertEqual([c.text for c in cells[:5]], MODES_AT_12)
                a1_runs = [(r.font, r.size) for r in cells[0].runs]
                if "--keep-format" in modes:
                    # the kept runs as LibreOffice wrote them
                    self.assertEqual(a1_runs, [(r.font, r.size) for r in source_runs
                                               if float(r.size) >= 12])
                else:
                    self.assertEqual(a1_runs, [("宋体", "9")])
                self.assertEqual(untouched_part_faults(source, output), [])

                csv_path = self.office.convert(output, CSV_UTF8, f"{folder}/csv")
                self.assertIsNotNone(csv_path, "LibreOffice could not open the filtered copy")
                with open(csv_path, encoding="utf-8") as f:
                    rows = list(csv.reader(f))
                self.assertEqual([row[0] for row in rows[:5]], MODES_AT_12)


if __name__ == "__main__":
    require_cli()
    if not LibreOffice("").available():
        print("skipped: LibreOffice (soffice) is not installed; scripts/setup.sh installs it")
        sys.exit(SKIPPED)
    unittest.main()
