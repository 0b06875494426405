"""tavrel-filter over several columns and sheets in one pass, --dry-run and --list-changes: what
they write (or not), what they print, and their usage errors."""

import os
import unittest
import xml.etree.ElementTree as ET
import zipfile

from cli_harness import (LibreOffice, TempDir, filtered, json_lines, require_cli, run_cli,
                         xlsx_reader)
from xlsx_writer import REL_NS, Rich, Run, Sheet, Table, write_workbook

DEFAULT_KEYS = ["path", "result", "result_name", "total", "progress", "output", "seconds",
                "reason", "detail"]
STATS_KEYS = ["dry_run", "rows_walked", "cells_changed", "cells_emptied", "characters_removed",
              "cells_kept"]


def grid(name, rows=3, columns="ABCDE"):
    """Each cell holds "k<ref>" at 12 pt and "d" at 4 pt: the default minimum keeps "k<ref>"."""
    sheet = Sheet(name)
    for row in range(1, rows + 1):
        for column in columns:
            ref = f"{column}{row}"
            sheet.set(ref, Rich([Run(f"k{ref}", 12), Run("d", 4)]))
    return sheet


class PassTestCase(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir()
        self.addCleanup(self.temp.cleanup)

    def workbook(self, sheets, name="book.xlsx"):
        path = self.temp.join(name)
        write_workbook(path, sheets)
        return path

    def texts(self, path, sheet, column):
        return [c.text for c in xlsx_reader.column_cells(path, sheet, column)]

    def folder(self):
        return sorted(os.listdir(self.temp.path))


class SeveralColumnsAndSheetsTest(PassTestCase):
    def test_column_lists_and_ranges_make_one_copy(self):
        path = self.workbook([grid("Data")])
        cases = [
            ("A,C:E", "ACDE"),
            ("e:c,A,a", "ACDE"),  # a range either way round, duplicates, either case
            ("B:B", "B"),
        ]
        for value, walked in cases:
            with self.subTest(column=value):
                completed = run_cli(["--json", "--column", value, path])
                self.assertEqual(completed.returncode, 0, completed.stderr)
                [line] = json_lines(completed)
                self.assertEqual(list(line), DEFAULT_KEYS + STATS_KEYS)  # a plain run's line
                self.assertEqual((line["total"], line["progress"]), (3 * len(walked),) * 2)
                self.assertEqual(self.folder(), ["book.xlsx", os.path.basename(filtered(path))])
                for column in "ABCDE":
                    kept = [f"k{column}{row}" for row in (1, 2, 3)]
                    expected = kept if column in walked else [k + "d" for k in kept]
                    self.assertEqual(self.texts(filtered(path), 1, column), expected, column)

    def test_sheet_lists_and_all(self):
        path = self.workbook([grid("One"), grid("Two"), grid("Three")])
        cases = [("3,1", [1, 3]), ("1,3,1", [1, 3]), ("all", [1, 2, 3]), ("All", [1, 2, 3]),
                 ("2", [2])]
        for value, walked in cases:
            with self.subTest(sheet=value):
                completed = run_cli(["--sheet", value, "--column", "A,B", path])
                self.assertEqual(completed.returncode, 0, completed.stderr)
                for sheet in (1, 2, 3):
                    a1 = self.texts(filtered(path), sheet, "A")[0]
                    self.assertEqual(a1, "kA1" if sheet in walked else "kA1d", sheet)
                    self.assertEqual(self.texts(filtered(path), sheet, "C")[0], "kC1d")

    def test_libreoffice_reads_every_sheet_of_a_pass(self):
        office = LibreOffice(self.temp.join("profile"))
        if not office.available():
            self.skipTest("LibreOffice is not installed")
        path = self.workbook([grid("One", rows=2), grid("Two", rows=2)])
        self.assertEqual(run_cli(["--sheet", "all", "--column", "A,C:D", path]).returncode, 0)
        flat = office.convert(filtered(path), "fods", self.temp.join("fods"))
        self.assertIsNotNone(flat, "LibreOffice did not read the copy")
        table_ns = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
        text_ns = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
        sheets = {}
        for table in ET.parse(flat).iter(f"{{{table_ns}}}table"):
            rows = []
            for row in table.iter(f"{{{table_ns}}}table-row"):
                cells = ["".join(p.itertext()) for cell in row.iter(f"{{{table_ns}}}table-cell")
                         for p in cell.iter(f"{{{text_ns}}}p")]
                if cells:
                    rows.append(cells)
            sheets[table.get(f"{{{table_ns}}}name")] = rows
        expected = [[f"k{c}{r}" if c in "ACD" else f"k{c}{r}d" for c in "ABCDE"] for r in (1, 2)]
        self.assertEqual(sheets, {"One": expected, "Two": expected})

    def test_an_entry_that_is_not_valid_fails_the_file_and_writes_nothing(self):
        path = self.workbook([grid("Data")])
        cases = [
            (["--column", "A,1"], 3, None),
            (["--column", "A,"], 3, None),
            (["--column", "A:XFE"], 3, None),
            (["--sheet", "1,9"], 2, "sheet 9"),
            (["--sheet", "1,9", "--column", "A,1"], 2, "sheet 9"),  # sheets first, as alone
        ]
        for args, code, detail in cases:
            with self.subTest(args=args):
                completed = run_cli(["--json", *args, path])
                self.assertEqual(completed.returncode, code)
                [line] = json_lines(completed)
                self.assertEqual(line["result"], code)
                self.assertIsNone(line["output"])
                if detail:
                    self.assertIn(detail, line["detail"])
                self.assertEqual(self.folder(), ["book.xlsx"])

    def test_usage_errors_of_the_new_options(self):
        missing = self.temp.join("missing.xlsx")
        cases = [
            (["--sheet", "1,x", missing], "--sheet", "--sheet"),
            (["--sheet", "1,,2", missing], "--sheet", "--sheet"),
            (["--sheet", "", missing], "--sheet", "--sheet"),
            (["--dry-run=yes", missing], "--dry-run takes no value", "--dry-run 不带值"),
            (["--list-changes=1", missing], "--list-changes takes no value",
             "--list-changes 不带值"),
        ]
        for args, english, chinese in cases:
            for lang, fragment in (("en", english), ("zh", chinese)):
                with self.subTest(args=args, lang=lang):
                    completed = run_cli(["--lang", lang, *args])
                    self.assertEqual(completed.returncode, 64)
                    self.assertEqual(completed.stdout, b"")
                    self.assertIn(fragment, completed.stderr.decode())


def mixed_sheet():
    """Column A: a rich cell that loses a CJK run, one that loses nothing, a plain string, a
    number and an empty row."""
    sheet = Sheet("Mixed")
    sheet.set("A1", Rich([Run("keep", 12), Run("小字", 4)]))
    sheet.set("A2", Rich([Run("all", 12)]))
    sheet.set("A3", "plain")
    sheet.set("A4", 42)
    sheet.set("B5", "last row")
    return sheet


class DryRunTest(PassTestCase):
    def test_a_dry_run_writes_nothing_and_says_what_would_change(self):
        path = self.workbook([mixed_sheet()])
        out = self.temp.join("out")
        for lang, sentence in (
                ("en", "Dry run, nothing written: 5 rows walked, 3 cells would change (2 would be "
                       "emptied), 9 characters removed."),
                ("zh", "试运行，未写入任何文件：遍历 5 行，将更改 3 个单元格（其中 2 个被清空），"
                       "删除 9 个字符。")):
            with self.subTest(lang=lang):
                completed = run_cli(["--lang", lang, "--dry-run", "--output-dir", out, path])
                self.assertEqual(completed.returncode, 0, completed.stderr)
                first, emptied = completed.stdout.decode().splitlines()
                self.assertEqual(first, sentence)
                self.assertTrue(emptied.startswith("2 cells would lose all their text"
                                                   if lang == "en" else "2 个单元格将失去全部文字"))
                self.assertEqual(self.folder(), ["book.xlsx"])  # no copy, no output folder

    def test_the_json_line_of_a_dry_run_lists_the_changes_a_real_run_makes(self):
        path = self.workbook([mixed_sheet(), grid("Grid", rows=2, columns="AB")])
        args = ["--json", "--list-changes", "--sheet", "all", "--column", "A:B", path]
        dry = run_cli(["--dry-run", *args])
        self.assertEqual(dry.returncode, 0, dry.stderr)
        self.assertEqual(self.folder(), ["book.xlsx"])
        [dry_line] = json_lines(dry)
        self.assertEqual(list(dry_line),
                         DEFAULT_KEYS + STATS_KEYS + ["changes", "kept", "skipped_sheets"])
        self.assertIsNone(dry_line["output"])
        self.assertTrue(dry_line["dry_run"])

        real = run_cli(args)
        self.assertEqual(real.returncode, 0, real.stderr)
        [real_line] = json_lines(real)
        self.assertFalse(real_line["dry_run"])
        self.assertEqual(real_line["changes"], dry_line["changes"])
        for key in ("rows_walked", "cells_changed", "characters_removed", "total"):
            self.assertEqual(real_line[key], dry_line[key], key)
        self.assertEqual(dry_line["rows_walked"], 5 * 2 + 2 * 2)
        self.assertEqual(dry_line["changes"][:3], [
            {"sheet": "Mixed", "cell": "A1", "before": "keep小字", "after": "keep"},
            {"sheet": "Mixed", "cell": "A3", "before": "plain", "after": ""},
            {"sheet": "Mixed", "cell": "A4", "before": "42", "after": ""},
        ])
        # the copy agrees with the list and the stats
        self.assertEqual(real_line["cells_changed"], len(real_line["changes"]))
        removed = 0
        for change in real_line["changes"]:
            sheet = 1 if change["sheet"] == "Mixed" else 2
            column, row = change["cell"][0], int(change["cell"][1:])
            cells = {c.ref: c.text for c in xlsx_reader.column_cells(filtered(path), sheet, column)}
            self.assertEqual(cells[change["cell"]], change["after"], change)
            removed += len(change["before"]) - len(change["after"])
            self.assertGreater(row, 0)
        self.assertEqual(real_line["characters_removed"], removed)

    def test_a_change_stays_on_its_json_line_whatever_its_text_holds(self):
        text = "a\u2028b\u2029c\u0085d\ne\x1cf"
        path = self.workbook([Sheet("S").set("A1", Rich([Run(text, 4)]))])
        completed = run_cli(["--json", "--dry-run", "--list-changes", path])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        [line] = json_lines(completed)  # split by Python's splitlines
        self.assertEqual(line["changes"], [{"sheet": "S", "cell": "A1", "before": text,
                                            "after": ""}])

    def test_a_text_holding_control_characters_is_listed_whole(self):
        # stored as escapes: U+0000 does not cut the text short, and ESC or a C1 control is shown
        # as its code rather than sent to the terminal
        stored = "a_x0000_b_x001B_[2J_x0085_c"
        text = "a\x00b\x1b[2J\x85c"
        path = self.workbook([Sheet("S").set("A1", Rich([Run(stored, 12), Run("_x0000_", 4)]))])
        completed = run_cli(["--json", "--dry-run", "--list-changes", "--min-size", "10", path])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        [line] = json_lines(completed)
        self.assertEqual(line["changes"], [{"sheet": "S", "cell": "A1", "before": text + "\x00",
                                            "after": text}])
        completed = run_cli(["--lang", "en", "--dry-run", "--list-changes", "--min-size", "10",
                             path])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stdout.decode().splitlines()[1:], [
            '  S!A1: "a\\u0000b\\u001B[2J\\u0085c\\u0000" -> "a\\u0000b\\u001B[2J\\u0085c"'])

    def test_list_changes_without_json_prints_one_line_per_cell(self):
        path = self.workbook([mixed_sheet()])
        completed = run_cli(["--lang", "en", "--list-changes", "--dry-run", path])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        lines = completed.stdout.decode().splitlines()
        self.assertEqual(lines[1:4], [
            '  Mixed!A1: "keep小字" -> "keep"',
            '  Mixed!A3: "plain" -> ""',
            '  Mixed!A4: "42" -> ""',
        ])
        self.assertTrue(lines[4].startswith("2 cells would lose all their text"), lines)

    def test_every_run_says_what_it_changed_and_what_it_emptied(self):
        # A1 loses a run, A2 nothing, A3 (plain) and A4 (a number) all their text under the
        # window's rule; as shown, A3 keeps its text at the cell's size and A4 is no text
        path = self.workbook([mixed_sheet()])
        hint = ("--as-shown counts such text at the size it is shown, --dry-run --list-changes "
                "shows every change first.")
        cases = [
            ([], "en", "5 rows walked, 3 cells changed (2 emptied), 9 characters removed.",
             "2 cells lost all their text: they are plain text or numbers, or their runs have no "
             "size of their own or are below the minimum; " + hint),
            ([], "zh", "遍历 5 行，更改了 3 个单元格（其中 2 个被清空），删除 9 个字符。",
             "2 个单元格失去了全部文字：它们是纯文本、数字，或文字段没有自己的字号，或小于最小字号；"
             "--as-shown 按显示的字号计算这些文字。--dry-run --list-changes 可先列出每处更改。"),
            (["--as-shown"], "en", "5 rows walked, 1 cell changed, 2 characters removed.", None),
            # the rows of a pass over several columns are said as rows × columns
            (["--as-shown", "--column", "A:B"], "en",
             "5 rows × 2 columns walked, 1 cell changed, 2 characters removed.", None),
            (["--as-shown", "--column", "A:B"], "zh",
             "遍历 5 行 × 2 列，更改了 1 个单元格，删除 2 个字符。", None),
            (["--min-size", "20", "--as-shown"], "en",
             "5 rows walked, 3 cells changed (3 emptied), 14 characters removed.",
             "3 cells lost all their text: every run of it is below the minimum; --dry-run "
             "--list-changes shows every change first."),
        ]
        for options, lang, stats, emptied in cases:
            with self.subTest(options=options, lang=lang):
                completed = run_cli(["--lang", lang, *options, path])
                self.assertEqual(completed.returncode, 0, completed.stderr)
                lines = completed.stdout.decode().splitlines()
                self.assertEqual(lines[2:], [filtered(path), stats] + ([emptied] if emptied else []))
                [line] = json_lines(run_cli(["--json", *options, path]))
                self.assertEqual(line["cells_emptied"], 0 if emptied is None else
                                 int(emptied.split(" ")[0]))

    def test_cells_whose_text_cannot_be_written_are_counted_and_said(self):
        # A1 and A3 keep a text longer than a cell holds (32,767 bytes): left as they were
        too_long = Rich([Run("x" * 40000, 12), Run("d", 4)])
        sheet = Sheet("Data").set("A1", too_long).set("A2", Rich([Run("keep", 12), Run("d", 4)]))
        path = self.workbook([sheet.set("A3", too_long)])
        [line] = json_lines(run_cli(["--json", path]))
        self.assertEqual((line["result"], line["cells_skipped"], line["cells_changed"]),
                         (0, 2, 1))
        self.assertEqual(list(line), DEFAULT_KEYS + STATS_KEYS + ["cells_skipped"])
        for lang, said in (("en", "2 cells left as they were: their text could not be read or "
                                  "written"),
                           ("zh", "2 个单元格保持原样：其文字无法读取或写入")):
            with self.subTest(lang=lang):
                completed = run_cli(["--lang", lang, "--dry-run", path])
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertIn(said, completed.stdout.decode())
        # without any, the line is what it always was
        [sound] = json_lines(run_cli(["--json", self.workbook([grid("Data")], "sound.xlsx")]))
        self.assertNotIn("cells_skipped", sound)

    def test_a_batch_dry_run_counts_the_files_checked(self):
        self.workbook([grid("Data")], "one.xlsx")
        self.workbook([grid("Data")], "two.xlsx")
        completed = run_cli(["--lang", "en", "--dry-run", self.temp.path])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertIn("2 checked (dry run), 0 failed, 0 skipped", completed.stderr.decode())
        self.assertEqual(self.folder(), ["one.xlsx", "two.xlsx"])


def small(text):
    """A rich text whose 4 pt tail the default minimum removes."""
    return Rich([Run(text, 12), Run("~", 4)])


def with_other_sheets(path):
    """Lists a macro sheet with an empty relationship id and a chart sheet after the sheets."""
    with zipfile.ZipFile(path) as archive:
        parts = {name: archive.read(name) for name in archive.namelist()}
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        b"</sheets>", b'<sheet name="Macro" sheetId="90" r:id=""/>'
                      b'<sheet name="Chart" sheetId="91" r:id="rId90"/></sheets>')
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>", f'<Relationship Id="rId90" Type="{REL_NS}/chartsheet" '
                             f'Target="chartsheets/sheet1.xml"/></Relationships>'.encode())
    parts["xl/chartsheets/sheet1.xml"] = b"<chartsheet/>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in parts.items():
            archive.writestr(name, data)


class LeftAloneTest(PassTestCase):
    def test_table_headers_and_totals_are_kept_and_listed(self):
        sheet = Sheet("Data").set("A1", small("Title"))
        sheet.set("A2", small("Name")).set("B2", "Plain")
        sheet.set("A3", small("a3")).set("B3", small("b3"))
        sheet.set("A4", small("Total")).set("B4", small("Sum"))
        sheet.tables.append(Table("A2:B4", totals_rows=1))
        path = self.workbook([sheet])
        table = "xl/tables/table1.xml"
        kept = [{"sheet": "Data", "cell": cell, "why": why, "table": table}
                for cell, why in (("A2", "table_header"), ("A4", "table_totals"),
                                  ("B2", "table_header"), ("B4", "table_totals"))]
        for mode in ([], ["--as-shown"], ["--keep-format"]):
            with self.subTest(mode=mode):
                completed = run_cli(["--json", "--list-changes", "--column", "A:B", *mode, path])
                self.assertEqual(completed.returncode, 0, completed.stderr)
                [line] = json_lines(completed)
                self.assertEqual(line["kept"], kept)
                self.assertEqual(line["cells_kept"], 4)
                self.assertNotIn("Data!A2", [c["sheet"] + "!" + c["cell"] for c in line["changes"]])
                self.assertEqual(self.texts(filtered(path), 1, "A"),
                                 ["Title", "Name~", "a3", "Total~"])
                column_b = {c.ref: c.text for c in xlsx_reader.column_cells(filtered(path), 1, "B")}
                self.assertEqual((column_b["B2"], column_b["B4"]), ("Plain", "Sum~"))
        completed = run_cli(["--lang", "en", "--list-changes", "--column", "A", path])
        lines = completed.stdout.decode().splitlines()
        self.assertIn("2 table header or totals cells kept.", lines[3])
        self.assertEqual(lines[-2:], [f"  Data!A2: kept, a header cell of the table {table}",
                                      f"  Data!A4: kept, a totals cell of the table {table}"])

    def test_sheet_all_passes_over_sheets_that_are_not_worksheets_and_says_so(self):
        path = self.workbook([grid("Data", rows=1, columns="A")])
        with_other_sheets(path)
        completed = run_cli(["--lang", "en", "--sheet", "all", path])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        lines = completed.stdout.decode().splitlines()
        self.assertEqual([line for line in lines if line.startswith("Passed over")], [
            'Passed over sheet "Macro", which is not a worksheet: no relationship leads to its '
            'part.',
            'Passed over sheet "Chart", which is not a worksheet: a chart sheet.'])
        self.assertEqual(self.texts(filtered(path), 1, "A"), ["kA1"])
        [line] = json_lines(run_cli(["--json", "--sheet", "all", path]))
        self.assertEqual(line["result"], 0)
        self.assertEqual(line["skipped_sheets"], [{"sheet": "Macro", "why": "no_relationship"},
                                                  {"sheet": "Chart", "why": "chartsheet"}])
        # a sheet named by position is no sheet to pass over
        [line] = json_lines(run_cli(["--json", "--sheet", "2", path]))
        self.assertEqual(line["reason"], "no_such_sheet")
        self.assertNotIn("skipped_sheets", line)


if __name__ == "__main__":
    require_cli()
    unittest.main()
