"""tavrel-filter for batches and people: folders walked for workbooks, copies under
--output-dir, the reason of every failure, the language of the messages and the summary line
that ends a batch."""

import io
import os
import re
import struct
import unittest
import zipfile

from cli_harness import (TempDir, json_lines, require_cli, run_cli, run_on_terminal, sha256,
                         sha256_of)
from xlsx_writer import Rich, Run, Sheet, write_workbook

SUMMARY_EN = re.compile(r"^(\d+) saved, (\d+) failed, (\d+) skipped, \d+\.\d\d s\n$")
SUMMARY_ZH = re.compile(r"^已保存 (\d+) 个，失败 (\d+) 个，跳过 (\d+) 个，用时 \d+\.\d\d 秒\n$")
ENGLISH = {"LANG": "C.UTF-8"}
CORPUS_DIR = os.environ.get("TAVREL_CORPUS_DIR", "")


def environment(**variables):
    """The process's environment without the locale variables, plus `variables`."""
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG")}
    env.update(variables)
    return env


# Names and words a Chinese sentence keeps as they are: programs, formats, options, file names.
KEPT_WORDS = re.compile(r"Apple Numbers|--[a-z-]+|[\w./$~…-]*\.(?:xlsx|xml|ods|et|xls)\b")


def assert_wholly_chinese(test, text):
    """No English phrase (two words in a row) is left in a Chinese message."""
    rest = KEPT_WORDS.sub("", text)
    test.assertIsNone(re.search(r"[A-Za-z]{2,}[ (][A-Za-z]{2,}", rest), text)
    test.assertNotIn("  ", text, "no padding spaces")
    test.assertEqual(text, text.strip(), "no space at either end")


def small_book_folder(folder):
    """A folder made for files other than workbooks; returns it."""
    os.makedirs(folder, exist_ok=True)
    return folder


def small_book(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_workbook(path, [Sheet("S").set("A1", Rich([Run("keep", 12), Run("drop", 3)]))])


def summary(completed, pattern=SUMMARY_EN):
    """(saved, failed, skipped) of the summary line, which is all of stderr."""
    match = pattern.match(completed.stderr.decode())
    if not match:
        raise AssertionError(f"no summary line in {completed.stderr!r}")
    return tuple(int(n) for n in match.groups())


def filtered_lines(completed):
    """The JSON lines of the files filtered, without the records of files passed over."""
    return [line for line in json_lines(completed) if not line.get("skipped")]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


class BatchTestCase(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir()
        self.addCleanup(self.temp.cleanup)

    def tree(self):
        """A folder of workbooks in every extension and case, with an earlier output, Office
        lock files, files of other kinds and a link to a folder (not followed)."""
        root = self.temp.join("reports")
        for name in ["b.xlsx", "a.XLSM", "c.xltx", "d.XLTM", "sub/z.xlsx", "sub/deeper/y.Xlsx"]:
            small_book(os.path.join(root, name))
        small_book(os.path.join(root, "a_已过滤.xlsx"))
        for name, data in [("~$b.xlsx", b"lock"), ("sub/~$z.xlsx", b"lock"),
                           ("notes.txt", b"text"), ("old.xls", b"not ours")]:
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        os.symlink(os.path.join(root, "sub"), os.path.join(root, "link"))
        return root


class FolderTest(BatchTestCase):
    EXPECTED = ["a.XLSM", "b.xlsx", "c.xltx", "d.XLTM", "sub/deeper/y.Xlsx", "sub/z.xlsx"]

    def test_folders_are_walked_in_sorted_order_skipping_outputs_and_lock_files(self):
        root = self.tree()
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                completed = run_cli(["--json", "--jobs", jobs, root], env=environment(**ENGLISH))
                self.assertEqual(completed.returncode, 0, completed.stderr)
                lines = filtered_lines(completed)
                self.assertEqual([os.path.relpath(l["path"], root) for l in lines], self.EXPECTED)
                self.assertTrue(all(os.path.isfile(l["output"]) for l in lines))
                # the earlier output and two lock files; the second round also the first's outputs
                skipped = 3 if jobs == "1" else 3 + len(self.EXPECTED)
                self.assertEqual(summary(completed), (len(self.EXPECTED), 0, skipped))
                # each file passed over has a record of its own, in its place, with the reason
                records = [(os.path.relpath(l["path"], root), l["reason"])
                           for l in json_lines(completed) if l.get("skipped")]
                self.assertEqual(len(records), skipped)
                self.assertIn(("a_已过滤.xlsx", "filtered_copy"), records)
                self.assertIn(("~$b.xlsx", "lock_file"), records)
                self.assertIn(("sub/~$z.xlsx", "lock_file"), records)

    def test_files_and_folders_mix_in_the_order_given(self):
        root = self.tree()
        single = self.temp.join("single.xlsx")
        small_book(single)
        completed = run_cli(["--json", single, os.path.join(root, "sub")])
        self.assertEqual([l["path"] for l in filtered_lines(completed)],
                         [single, os.path.join(root, "sub", "deeper", "y.Xlsx"),
                          os.path.join(root, "sub", "z.xlsx")])

    def test_a_folder_without_workbooks_is_a_warning_and_a_failure(self):
        empty, locked = self.temp.join("empty"), self.temp.join("locked")
        os.makedirs(empty)
        with open(os.path.join(small_book_folder(locked), "~$a.xlsx"), "wb") as f:
            f.write(b"lock")
        for folder, skipped in ((empty, 0), (locked, 1)):
            with self.subTest(folder=folder):
                completed = run_cli([folder], env=environment(**ENGLISH))
                self.assertEqual((completed.returncode, completed.stdout), (1, b""))
                warning, last = completed.stderr.decode().splitlines()
                self.assertTrue(warning.startswith(f"warning: the folder {folder} holds no "
                                                   "workbook"), warning)
                self.assertTrue(last.startswith(f"0 saved, 0 failed, {skipped} skipped"), last)
        # a folder that gave nothing fails the run even beside a file that was saved
        good = self.temp.join("good.xlsx")
        small_book(good)
        completed = run_cli(["--lang=zh", good, empty])
        self.assertEqual(completed.returncode, 1)
        self.assertIn(f"警告：文件夹 {empty} 中没有可过滤的工作簿", completed.stderr.decode())

    def test_text_reports_name_each_file_of_a_folder(self):
        root = self.temp.join("one")
        small_book(os.path.join(root, "only.xlsx"))
        completed = run_cli(["--lang=en", root])
        self.assertTrue(completed.stdout.decode().startswith(
            os.path.join(root, "only.xlsx") + "\nFiltered the workbook.\n"), completed.stdout)


class OutputDirTest(BatchTestCase):
    def test_copies_mirror_the_tree_and_the_sources_folders_stay_clean(self):
        root = self.tree()
        before = files_under(root)
        out = self.temp.join("out", "new", "folders")
        completed = run_cli(["--json", "--output-dir", out, root])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        lines = filtered_lines(completed)
        self.assertEqual(files_under(root), before)
        for line in lines:
            source_folder = os.path.dirname(os.path.relpath(line["path"], root))
            self.assertEqual(os.path.dirname(os.path.relpath(line["output"], out)), source_folder)
            self.assertIn("_已过滤", os.path.basename(line["output"]))
        self.assertEqual(files_under(out), sorted(os.path.relpath(l["output"], out) for l in lines))

    def test_a_file_argument_lands_at_the_top_of_the_output_folder(self):
        source = self.temp.join("deep", "down", "book.xlsx")
        small_book(source)
        out = self.temp.join("out")
        for option in (["--output-dir", out], [f"--output-dir={out}"]):
            with self.subTest(option=option):
                [line] = json_lines(run_cli(["--json", *option, source]))
                self.assertEqual(line["output"], os.path.join(out, "book_已过滤.xlsx"))
                self.assertTrue(os.path.isfile(line["output"]))
        self.assertEqual(files_under(self.temp.join("deep")), ["down/book.xlsx"])

    def test_two_sources_with_one_output_name_do_not_overwrite_each_other(self):
        first, second = self.temp.join("x", "book.xlsx"), self.temp.join("y", "book.xlsx")
        small_book(first)
        small_book(second)
        out = self.temp.join("out")
        completed = run_cli(["--json", "--output-dir", out, first, second])
        self.assertEqual(completed.returncode, 5)
        ok, clash = json_lines(completed)
        self.assertEqual((ok["result"], clash["result"], clash["reason"]),
                         (0, 5, "cannot_write"))
        self.assertIn(ok["output"], clash["detail"])

    def test_an_output_folder_that_is_a_file_fails_before_any_work(self):
        source = self.temp.join("book.xlsx")
        small_book(source)
        blocker = self.temp.join("a file")
        with open(blocker, "w") as f:
            f.write("in the way")
        for out, lang, words in ((blocker, "en", "is not a folder"),
                                 (os.path.join(blocker, "sub"), "en", "is not a folder"),
                                 (blocker, "zh", "不是文件夹")):
            with self.subTest(out=out, lang=lang):
                completed = run_cli(["--json", "--lang", lang, "--output-dir", out, source])
                self.assertEqual((completed.returncode, completed.stdout), (64, b""))
                first, advice = completed.stderr.decode().splitlines()
                self.assertEqual(first, f"tavrel-filter: --output-dir {out} {words}"
                                 + (" (a file stands in its place)." if lang == "en"
                                    else "（该位置已有同名文件）。"))
                self.assertTrue(advice)
        self.assertEqual(sorted(os.listdir(self.temp.path)), ["a file", "book.xlsx"])

    def test_an_empty_output_dir_is_a_usage_error(self):
        completed = run_cli(["--output-dir=", self.temp.join("book.xlsx")])
        self.assertEqual(completed.returncode, 64)
        self.assertIn(b"--output-dir needs a folder", completed.stderr)


def compound_file(streams):
    """An OLE compound file (512-byte sectors) whose directory lists `streams`."""
    sector = 512
    header = bytearray(sector)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<III", header, 0x2C, 1, 1, 0)
    struct.pack_into("<IIIII", header, 0x38, 0x1000, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    struct.pack_into("<109I", header, 0x4C, 0, *([0xFFFFFFFF] * 108))
    fat = struct.pack("<128I", 0xFFFFFFFD, 0xFFFFFFFE, *([0xFFFFFFFF] * 126))
    directory = bytearray(sector)
    for i, name in enumerate(["Root Entry", *streams]):
        encoded = name.encode("utf-16-le")
        directory[128 * i:128 * i + len(encoded)] = encoded
        struct.pack_into("<HB", directory, 128 * i + 0x40, len(encoded) + 2, 5 if i == 0 else 2)
    return bytes(header) + fat + bytes(directory)


def patch_entries(data, name, change):
    """Applies change(bytearray, header offset, is_central) to the local and central headers of
    entry `name` (or of every entry for None)."""
    data = bytearray(data)
    for signature, central in ((b"PK\x01\x02", True), (b"PK\x03\x04", False)):
        at = data.find(signature)
        while at != -1:
            size_at = at + (28 if central else 26)
            name_at = at + (46 if central else 30)
            size = struct.unpack_from("<H", data, size_at)[0]
            if name is None or data[name_at:name_at + size] == name.encode():
                change(data, at, central)
            at = data.find(signature, at + 1)
    return bytes(data)


def zip_of(parts, stored_first=False):
    """A ZIP package holding `parts` ({name: text}); the first stored uncompressed when asked
    (as OpenDocument stores its "mimetype")."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for n, (name, text) in enumerate(parts.items()):
            method = zipfile.ZIP_STORED if stored_first and n == 0 else zipfile.ZIP_DEFLATED
            archive.writestr(name, text, compress_type=method)
    return buffer.getvalue()


def rewritten_sheet(book, sheet_xml):
    """The workbook `book` (bytes) with its first worksheet replaced."""
    return with_parts(book, {"xl/worksheets/sheet1.xml": sheet_xml})


def with_parts(book, parts):
    """The workbook `book` (bytes) with the parts `parts` ({name: text}) replaced or added."""
    out = TempDir()
    try:
        source, target = out.join("in.xlsx"), out.join("out.xlsx")
        with open(source, "wb") as f:
            f.write(book)
        with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w") as dst:
            for info in src.infolist():
                data = src.read(info)
                if info.filename in parts:
                    data = parts[info.filename].encode()
                dst.writestr(info.filename, data, zipfile.ZIP_DEFLATED)
            for name, text in parts.items():
                if name not in src.namelist():
                    dst.writestr(name, text.encode(), zipfile.ZIP_DEFLATED)
        with open(target, "rb") as f:
            return f.read()
    finally:
        out.cleanup()


SHEET_START = ('<?xml version="1.0" encoding="UTF-8"?>\n<worksheet xmlns="http://schemas.'
               'openxmlformats.org/spreadsheetml/2006/main"><sheetData>')


class ReasonTest(BatchTestCase):
    def good_book(self):
        path = self.temp.join("good.xlsx")
        small_book(path)
        with open(path, "rb") as f:
            return f.read()

    def fixtures(self):
        good = self.good_book()

        def method(number):
            return lambda d, at, central: struct.pack_into("<H", d, at + (10 if central else 8),
                                                           number)

        def flags(d, at, central):
            struct.pack_into("<H", d, at + (8 if central else 6), 1)

        def huge(d, at, central):
            if central:
                struct.pack_into("<I", d, at + 24, 0xFFFFFFF0)

        def bad_crc(d, at, central):
            struct.pack_into("<I", d, at + (16 if central else 14), 0x12345678)

        cut_directory = bytearray(good)
        central = cut_directory.find(b"PK\x01\x02")
        cut_directory[central:central + 4] = b"PK\x09\x09"
        ods = zip_of({"mimetype": "application/vnd.oasis.opendocument.spreadsheet",
                      "content.xml": "<office:document-content/>"}, stored_first=True)
        numbers = zip_of({"Index/Document.iwa": "x", "Metadata/Properties.plist": "x"})
        def place(xml, found, zh=False):
            """Where `found` stands in a part of ASCII text: its byte, line and column."""
            at = xml.index(found)
            line, column = xml.count("\n", 0, at) + 1, at - xml.rfind("\n", 0, at)
            if zh:
                return f"{at} 字节处（第 {line} 行第 {column} 列）"
            return f"{at} (line {line}, column {column})"

        def with_table(table_xml, relationship_id="rId1"):
            """The good book with a table on its sheet, given as `table_xml`, through a
            relationship of the id `relationship_id`."""
            rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                    f'relationships"><Relationship Id="{relationship_id}" Type="http://schemas.'
                    'openxmlformats.org/officeDocument/2006/relationships/table" '
                    'Target="../tables/table1.xml"/></Relationships>')
            sheet = (SHEET_START + '<row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
                     '<tableParts count="1"><tablePart xmlns:r="http://schemas.openxmlformats.org'
                     '/officeDocument/2006/relationships" r:id="rId1"/></tableParts></worksheet>')
            return with_parts(good, {"xl/worksheets/sheet1.xml": sheet,
                                     "xl/worksheets/_rels/sheet1.xml.rels": rels,
                                     "xl/tables/table1.xml": table_xml})

        broken_sheet = SHEET_START + '<row r="1">\n<c r="A1"></x></row></sheetData>'
        bad_row = SHEET_START + '<row r="zz"/></sheetData></worksheet>'
        # name, file name, file bytes, options, result, reason, detail (JSON), its Chinese form,
        # English and Chinese advice
        return [
            ("not a ZIP", "case.xlsx", b"hello, not a workbook\n", [], 1, "not_a_zip", None, None,
             "Choose an .xlsx file", "请选择 .xlsx 文件"),
            ("legacy workbook", "case.xlsx", compound_file(["Workbook"]), [], 1,
             "legacy_workbook", None, None, "save as .xlsx", "另存为 .xlsx"),
            ("password", "case.xlsx", compound_file(["EncryptionInfo", "EncryptedPackage"]), [], 1,
             "password_protected", None, None, "--password-file FILE, --password-stdin",
             "--password-file 文件、--password-stdin"),
            ("truncated", "case.xlsx", good[: len(good) // 2], [], 1, "truncated", None, None,
             "Get the file again", "重新获取"),
            ("damaged entry", "case.xlsx", patch_entries(good, "xl/styles.xml", bad_crc), [], 1,
             "damaged_entry", "xl/styles.xml (CRC-32)", "xl/styles.xml（CRC-32 校验不符）",
             "let Excel repair it", "修复后重新保存"),
            ("damaged directory", "case.xlsx", bytes(cut_directory), [], 1, "damaged_zip", None,
             None, "let Excel repair it", "修复后重新保存"),
            ("unsupported method", "case.xlsx", patch_entries(good, "xl/styles.xml", method(12)),
             [], 1, "unsupported_entry", "xl/styles.xml (compression method)",
             "xl/styles.xml（压缩方式无法读取）", "Save the workbook again", "重新保存"),
            ("ZIP encryption", "case.xlsx", patch_entries(good, "xl/styles.xml", flags), [], 1,
             "unsupported_entry", "xl/styles.xml (encrypted)", "xl/styles.xml（已加密）",
             "Save the workbook again", "重新保存"),
            ("over the memory budget", "case.xlsx", patch_entries(good, None, huge), [], 1,
             "over_memory_budget", None, None, "Split it", "拆分"),
            ("no workbook inside", "case.xlsx", zip_of({"word/document.xml": "<w/>"}), [], 2,
             "no_workbook", None, None, "Choose an .xlsx file", "请选择 .xlsx 文件"),
            ("no such sheet", "case.xlsx", good, ["--sheet", "9"], 2, "no_such_sheet",
             "the workbook has 1 sheet(s)", "工作簿只有 1 个工作表", "Check --sheet",
             "请检查 --sheet"),
            ("no such sheet of several", "case.xlsx", good, ["--sheet", "1,9"], 2,
             "no_such_sheet", "sheet 9: the workbook has 1 sheet(s)",
             "第 9 个工作表：工作簿只有 1 个工作表", "Check --sheet", "请检查 --sheet"),
            # the place is where the part's bytes hold the end tag that does not match, or the
            # row whose number does not read
            ("broken sheet XML", "case.xlsx", rewritten_sheet(good, broken_sheet), [], 2,
             "broken_sheet_xml", f"xl/worksheets/sheet1.xml at byte {place(broken_sheet, '</x>')}",
             f"xl/worksheets/sheet1.xml 第 {place(broken_sheet, '</x>', zh=True)}",
             "let Excel repair it", "修复后重新保存"),
            ("bad row number", "case.xlsx", rewritten_sheet(good, bad_row), [], 2,
             "bad_row_number", f"xl/worksheets/sheet1.xml at byte {place(bad_row, '<row')}",
             f"xl/worksheets/sheet1.xml 第 {place(bad_row, '<row', zh=True)}",
             "save again", "重新保存"),
            # a table that cannot be read: what is wrong with it, said in either language
            ("a table that is not one", "case.xlsx", with_table("<x/>"), [], 2, "broken_part",
             "xl/tables/table1.xml (not a table)", "xl/tables/table1.xml（不是表格）",
             "save it again", "重新保存"),
            ("a table's relationship missing", "case.xlsx", with_table("<x/>", "rId9"), [], 2,
             "broken_part", 'xl/worksheets/sheet1.xml (table relationship "rId1" missing)',
             "xl/worksheets/sheet1.xml（找不到表格的关系“rId1”）", "save it again", "重新保存"),
            ("bad column", "case.xlsx", good, ["--column", "A1"], 3, None, None, None,
             "Column letters run from A to XFD", "列字母应为 A 到 XFD"),
            # files of other programs, whatever their name says
            # (a ZIP package without a workbook opens and has no sheet: result 2)
            ("OpenDocument", "case.ods", ods, [], 2, "opendocument", None, None,
             "save it as .xlsx", "另存为 .xlsx"),
            ("OpenDocument named .xlsx", "case.xlsx", ods, [], 2, "opendocument", None, None,
             "OpenDocument spreadsheet", "OpenDocument 电子表格"),
            ("WPS", "case.et", compound_file(["Workbook"]), [], 1, "wps_spreadsheet", None, None,
             "Open it in WPS", "请用 WPS 打开"),
            ("Numbers", "case.numbers", numbers, [], 2, "numbers", None, None,
             "Export To > Excel", "导出为 > Excel"),
            ("Numbers named .xlsx", "case.xlsx", numbers, [], 2, "numbers", None, None,
             "Apple Numbers", "Apple Numbers"),
            ("CSV", "case.csv", b"a,b\n1,2\n", [], 1, "text_table", None, None,
             "holds no fonts", "没有字体和字号"),
        ]

    def test_every_reason_in_json_and_in_both_languages(self):
        for (name, file_name, data, options, result, reason, detail, detail_zh, advice_en,
             advice_zh) in self.fixtures():
            with self.subTest(case=name):
                path = self.temp.join(file_name)
                with open(path, "wb") as f:
                    f.write(data)
                [line] = json_lines(run_cli(["--json", *options, path]))
                self.assertEqual((line["result"], line["reason"]), (result, reason))
                if detail:
                    self.assertEqual(line["detail"], detail)
                for lang, advice, shown in (("en", advice_en, detail), ("zh", advice_zh, detail_zh)):
                    completed = run_cli([f"--lang={lang}", *options, path])
                    self.assertEqual(completed.returncode, result)
                    message, why, end = completed.stdout.decode().split("\n")
                    self.assertIn(advice, why)
                    if shown:
                        self.assertIn(shown, why)
                    if lang == "zh":
                        assert_wholly_chinese(self, message + why)
                self.assertEqual(sha256(path), sha256_of(data))
                os.remove(path)

    def test_an_old_numbers_document_is_a_folder_and_says_so(self):
        bundle = self.temp.join("report.numbers")
        os.makedirs(os.path.join(bundle, "Index"))
        [line] = json_lines(run_cli(["--json", bundle]))
        self.assertEqual((line["result"], line["reason"]), (1, "numbers"))

    def test_unreadable_and_unwritable_carry_the_os_error(self):
        missing = self.temp.join("missing.xlsx")
        [line] = json_lines(run_cli(["--json", missing]))
        self.assertEqual((line["reason"], line["detail"]),
                         ("unreadable", "No such file or directory"))
        source = self.temp.join("book.xlsx")
        small_book(source)
        os.makedirs(self.temp.join("book_已过滤.xlsx"))
        [line] = json_lines(run_cli(["--json", source]))
        self.assertEqual((line["result"], line["reason"], line["detail"]),
                         (5, "cannot_write", "Is a directory"))

    def test_corpus_files_that_are_not_workbooks_say_what_they_are(self):
        if not CORPUS_DIR or not os.path.isdir(os.path.join(CORPUS_DIR, "files")):
            self.skipTest("the corpus is absent")
        cases = [
            ("roo__type_excel.xlsx", "legacy_workbook"),
            ("roo__type_excel.xlsm", "legacy_workbook"),
            ("xlnt__5_encrypted_agile.xlsx", "password_protected"),
            ("xlnt__6_encrypted_libre.xlsx", "password_protected"),
            ("xlnt__7_encrypted_standard.xlsx", "password_protected"),
            ("xlnt__8_encrypted_numbers.xlsx", "password_protected"),
            ("poi__protected_passtika.xlsx", "password_protected"),
            ("poi__clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5636439151607808.xlsx",
             "truncated"),
        ]
        present = [(name, reason) for name, reason in cases
                   if os.path.isfile(os.path.join(CORPUS_DIR, "files", name))]
        if not present:
            self.skipTest("none of the corpus files is present")
        folder = self.temp.join("corpus")
        os.makedirs(folder)
        for name, _ in present:
            with open(os.path.join(CORPUS_DIR, "files", name), "rb") as src, \
                    open(os.path.join(folder, name), "wb") as dst:
                dst.write(src.read())
        lines = json_lines(run_cli(["--json", *[os.path.join(folder, n) for n, _ in present]]))
        self.assertEqual([(os.path.basename(l["path"]), l["reason"]) for l in lines], present)


class LanguageTest(BatchTestCase):
    # environment, options, language of the messages
    CASES = [
        ({}, [], "en"),
        ({"LANG": "zh_CN.UTF-8"}, [], "zh"),
        ({"LANG": "zh_TW.Big5"}, [], "zh"),
        ({"LANG": "C.UTF-8"}, [], "en"),
        ({"LC_MESSAGES": "zh_CN.UTF-8", "LANG": "en_US.UTF-8"}, [], "zh"),
        ({"LC_ALL": "en_US.UTF-8", "LC_MESSAGES": "zh_CN.UTF-8"}, [], "en"),
        ({"LC_ALL": "zh_SG.UTF-8", "LANG": "C"}, [], "zh"),
        ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "zh_HK.UTF-8"}, [], "zh"),
        ({"LANG": "zh_CN.UTF-8"}, ["--lang", "en"], "en"),
        ({"LANG": "C"}, ["--lang=zh"], "zh"),
    ]
    FIRST_LINE = {"en": "Cannot open the workbook; choose a valid *.xlsx file.",
                  "zh": "打开 xlsx 文件失败，请选择正确的 *.xlsx 文件。"}
    HELP_START = {"en": "Usage: tavrel-filter", "zh": "用法：tavrel-filter"}
    OPTIONS = ["--sheet", "--column", "--min-size", "--json", "--jobs", "--output-dir", "--lang",
               "--help", "--version"]

    def test_messages_and_help_follow_the_locale_unless_forced(self):
        missing = self.temp.join("missing.xlsx")
        for variables, options, lang in self.CASES:
            with self.subTest(env=variables, options=options):
                env = environment(**variables)
                completed = run_cli([*options, missing], env=env)
                self.assertEqual(completed.stdout.decode().split("\n")[0], self.FIRST_LINE[lang])
                help_text = run_cli([*options, "--help"], env=env).stdout.decode()
                self.assertTrue(help_text.startswith(self.HELP_START[lang]), help_text[:40])
                for option in self.OPTIONS:
                    self.assertIn(option, help_text)

    def test_json_names_do_not_change_with_the_language(self):
        source = self.temp.join("book.xlsx")
        small_book(source)
        lines = [json_lines(run_cli(["--json", "--lang", lang, source, self.temp.join("no.xlsx")]))
                 for lang in ("en", "zh")]
        strip = [[{k: v for k, v in l.items() if k != "seconds"} for l in run] for run in lines]
        self.assertEqual(strip[0], strip[1])
        self.assertEqual([l["result_name"] for l in lines[0]], ["FilterOk", "FilterOpenFailed"])

    def test_an_unknown_language_is_a_usage_error(self):
        completed = run_cli(["--lang", "fr", "x.xlsx"])
        self.assertEqual(completed.returncode, 64)
        self.assertIn(b"--lang needs zh or en", completed.stderr)


class SummaryTest(BatchTestCase):
    def test_a_batch_ends_with_one_summary_line_on_stderr(self):
        good = self.temp.join("good.xlsx")
        small_book(good)
        missing = self.temp.join("missing.xlsx")
        cases = [
            ([good], None),
            ([good, missing], (1, 1, 0)),
            # a file named twice is filtered once
            (["--json", good, good, missing], (1, 1, 1)),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                completed = run_cli(args, env=environment(**ENGLISH))
                if expected is None:
                    self.assertEqual(completed.stderr, b"")
                else:
                    self.assertEqual(summary(completed), expected)
        zh = run_cli([good, missing], env=environment(LANG="zh_CN.UTF-8"))
        self.assertEqual(summary(zh, SUMMARY_ZH), (1, 1, 0))

    def test_the_bar_counts_files_when_there_are_several(self):
        files = []
        for i in range(3):
            files.append(self.temp.join(f"b{i}.xlsx"))
            small_book(files[-1])
        completed, drawn = run_on_terminal(files)
        self.assertEqual(completed.returncode, 0)
        self.assertRegex(drawn, rb"files [0-3]/3")


if __name__ == "__main__":
    require_cli()
    unittest.main()
