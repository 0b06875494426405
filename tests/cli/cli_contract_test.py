"""The command-line contract of tavrel-filter: options and defaults, the message and JSON
line of every result code, exit statuses, usage errors and paths that need escaping."""

import fcntl
import json
import os
import resource
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import termios
import time
import unicodedata
import unittest
import zipfile

from cli_harness import (CLI, FILTERED_SUFFIX, RESULT_NAMES, TempDir, filtered, json_lines, large_workbook,
                         require_cli, run_cli, run_on_terminal, sha256, xlsx_reader)
from xlsx_writer import NO_SIZE, Rich, Run, Sheet, write_workbook

SONG_TI = "宋体"


def book_sheets():
    """Three rows on the first sheet, five on the second."""
    first = Sheet("Data")
    first.set("A1", Rich([Run("small", 4.9), Run("five", 5), Run("big", 12)]))
    first.set("A2", "plain").set("B2", "untouched")
    first.set("A3", 7)
    second = Sheet("Second")
    for row in range(1, 6):
        second.set(f"A{row}", Rich([Run(f"s{row}", 3), Run(f"k{row}", 30)]))
    return [first, second]


def empty_name_sheets():
    nameless = Sheet("")
    nameless.set("A1", "x").set("A2", "y")
    return [nameless, Sheet("Named").set("A1", "z")]


class CliTestCase(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir()
        self.addCleanup(self.temp.cleanup)

    def workbook(self, name, sheets=None, folder=""):
        os.makedirs(self.temp.join(folder), exist_ok=True)
        path = self.temp.join(folder, name)
        write_workbook(path, sheets if sheets is not None else book_sheets())
        return path

    def assert_single_run(self, cell, text):
        self.assertEqual(cell.kind, "rich", cell)
        self.assertEqual(len(cell.runs), 1, cell)
        self.assertEqual((cell.runs[0].text, cell.runs[0].font, cell.runs[0].size),
                         (text, SONG_TI, "9"))


class UsageTest(CliTestCase):
    def test_usage_errors_exit_64_with_a_message_and_nothing_on_stdout(self):
        missing = self.temp.join("missing.xlsx")
        cases = [
            ([], "no workbook"),
            (["--bogus", missing], "unknown option '--bogus'"),
            ([missing, "--sheet"], "--sheet needs a value"),
            (["--sheet", "abc", missing], "--sheet"),
            (["--sheet=1.5", missing], "--sheet"),
            (["--sheet=99999999999", missing], "--sheet"),
            (["--min-size", "abc", missing], "--min-size"),
            (["--min-size=", missing], "--min-size"),
            (["--min-size=5pt", missing], "--min-size"),
            (["--jobs", "0", missing], "--jobs"),
            (["--json=yes", missing], "--json"),
            (["--as-shown=1", missing], "--as-shown takes no value"),
            (["--keep-format=", missing], "--keep-format takes no value"),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                completed = run_cli(args)
                self.assertEqual(completed.returncode, 64)
                self.assertEqual(completed.stdout, b"")
                stderr = completed.stderr.decode()
                self.assertIn(fragment, stderr)
                self.assertIn("--help", stderr)

    def test_usage_errors_speak_the_chosen_language(self):
        missing = self.temp.join("missing.xlsx")
        english = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
        chinese = dict(english, LANG="zh_CN.UTF-8")
        cases = [
            # (arguments, environment, expected line)
            (["--jobs", "0", missing], chinese, "--jobs 需要 1 到 1024 之间的整数，而不是 '0'"),
            (["--lang", "zh", "--bogus", missing], english, "未知选项 '--bogus'"),
            (["--bogus", "--lang", "zh", missing], english, "unknown option '--bogus'"),
            (["--lang", "en", "--min-size=x", missing], chinese,
             "--min-size needs a number, got 'x'"),
            ([], chinese, "没有给出工作簿"),
        ]
        for args, env, line in cases:
            with self.subTest(args=args, lang=env.get("LANG")):
                completed = run_cli(args, env=env)
                self.assertEqual(completed.returncode, 64)
                self.assertEqual(completed.stderr.decode().splitlines()[0],
                                 "tavrel-filter: " + line)

    def test_help_and_version(self):
        help_run = run_cli(["--help"])
        self.assertEqual(help_run.returncode, 0)
        self.assertIn("Usage: tavrel-filter", help_run.stdout.decode())
        for option in ("--sheet", "--column", "--min-size", "--as-shown", "--keep-format",
                       "--json", "--jobs"):
            self.assertIn(option, help_run.stdout.decode())
        version_run = run_cli(["--version"])
        self.assertEqual((version_run.returncode, version_run.stdout), (0, b"tavrel-filter 1.0.3.0\n"))


class ResultCodeTest(CliTestCase):
    def case_source(self, case):
        """The workbook a case filters, each in a folder of its own."""
        name, folder = "book.xlsx", case
        if case == "missing":
            os.makedirs(self.temp.join(folder))
            return self.temp.join(folder, name)
        if case == "not_a_zip":
            os.makedirs(self.temp.join(folder))
            path = self.temp.join(folder, name)
            with open(path, "w") as f:
                f.write("just text, no zip\n")
            return path
        if case == "empty_sheet_name":
            return self.workbook(name, empty_name_sheets(), folder)
        path = self.workbook(name, folder=folder)
        if case == "output_is_a_folder":
            os.makedirs(filtered(path))
        return path

    # case, options, result, total, progress, the message in Chinese and in English (the
    # path of result 0 is appended), reason (a name in JSON); every failure has a second line
    CASES = [
        ("ok", [], 0, 3, 3, "过滤表格成功。\n\n", "Filtered the workbook.\n\n", None),
        ("ok_lower_case_last_column", ["--column", "xfd"], 0, 3, 3, "过滤表格成功。\n\n",
         "Filtered the workbook.\n\n", None),
        ("ok_second_sheet", ["--sheet=2"], 0, 5, 5, "过滤表格成功。\n\n",
         "Filtered the workbook.\n\n", None),
        ("missing", [], 1, -1, -1, "打开 xlsx 文件失败，请选择正确的 *.xlsx 文件。",
         "Cannot open the workbook; choose a valid *.xlsx file.", "unreadable"),
        ("not_a_zip", [], 1, -1, -1, "打开 xlsx 文件失败，请选择正确的 *.xlsx 文件。",
         "Cannot open the workbook; choose a valid *.xlsx file.", "not_a_zip"),
        ("sheet_past_the_end", ["--sheet", "3"], 2, -1, -1, "获取第 3 个表格失败。",
         "Cannot read sheet 3.", "no_such_sheet"),
        ("sheet_zero", ["--sheet=0"], 2, -1, -1, "获取第 0 个表格失败。", "Cannot read sheet 0.",
         "no_such_sheet"),
        ("empty_column", ["--column="], 3, 3, -1, "获取表格列“”失败。", 'Column "" is not valid.',
         None),
        ("empty_column_separate", ["--column", ""], 3, 3, -1, "获取表格列“”失败。",
         'Column "" is not valid.', None),
        ("cell_name_as_column", ["--column", "A1"], 3, 3, -1, "获取表格列“A1”失败。",
         'Column "A1" is not valid.', None),
        ("column_past_xfd", ["--column=XFE"], 3, 3, -1, "获取表格列“XFE”失败。",
         'Column "XFE" is not valid.', None),
        ("empty_sheet_name", [], 4, 2, -1, "获取表格名称失败。", "Cannot get the sheet's name.",
         None),
        ("output_is_a_folder", [], 5, 3, 3, "保存 xlsx 文件失败。", "Saving the workbook failed.",
         "cannot_write"),
    ]

    def test_each_result_code_in_text_and_json(self):
        for case, options, result, total, progress, message_zh, message_en, reason in self.CASES:
            with self.subTest(case=case):
                path = self.case_source(case)
                before = sha256(path) if os.path.isfile(path) else None

                # the window's message in words of its own, then what changed or why it failed
                for lang, message in (("zh", message_zh), ("en", message_en)):
                    text_run = run_cli(["--lang", lang, *options, path])
                    self.assertEqual(text_run.returncode, result, text_run.stderr)
                    expected = message + (filtered(path) if result == 0 else "") + "\n"
                    text = text_run.stdout.decode()
                    self.assertTrue(text.startswith(expected), text)
                    second = text[len(expected):]
                    if result == 0:
                        self.assertRegex(second.splitlines()[0], r"^(遍历 \d+ 行|\d+ rows walked)")
                    else:
                        self.assertEqual(second.count("\n"), 1, text)
                        self.assertGreater(len(second.strip()), 10, text)

                json_run = run_cli(["--json", *options, path])
                self.assertEqual(json_run.returncode, result)
                [line] = json_lines(json_run)
                self.assertEqual(list(line), ["path", "result", "result_name", "total",
                                              "progress", "output", "seconds", "reason",
                                              "detail", "dry_run", "rows_walked",
                                              "cells_changed", "cells_emptied",
                                              "characters_removed", "cells_kept"])
                self.assertEqual(line["reason"], reason)
                self.assertEqual(line["path"], path)
                self.assertEqual((line["result"], line["result_name"]),
                                 (result, RESULT_NAMES[result]))
                self.assertEqual((line["total"], line["progress"]), (total, progress))
                self.assertEqual(line["output"], filtered(path) if result == 0 else None)
                self.assertGreaterEqual(line["seconds"], 0)

                if before is not None:
                    self.assertEqual(sha256(path), before, "the source changed")
                if result == 0:
                    self.assertTrue(os.path.isfile(filtered(path)))
                elif case != "output_is_a_folder":
                    self.assertFalse(os.path.exists(filtered(path)))
                else:
                    self.assertTrue(os.path.isdir(filtered(path)))

    def test_defaults_are_first_sheet_column_a_and_five_points(self):
        path = self.workbook("book.xlsx")
        self.assertEqual(run_cli([path]).returncode, 0)
        a1, a2, a3 = xlsx_reader.column_cells(filtered(path), 1, "A")
        self.assert_single_run(a1, "fivebig")
        self.assert_single_run(a2, "")
        self.assert_single_run(a3, "")
        [b2] = xlsx_reader.column_cells(filtered(path), 1, "B")
        self.assertEqual((b2.kind, b2.text), ("string", "untouched"))
        second = xlsx_reader.column_cells(filtered(path), 2, "A")
        self.assertEqual([c.text for c in second], [f"s{r}k{r}" for r in range(1, 6)])


class MinimumSizeTest(CliTestCase):
    def test_minimum_sizes_reach_the_engine_unchanged(self):
        runs = [Run("none"), Run("nosz", NO_SIZE), Run("zero", 0), Run("twelve", 12)]
        path = self.workbook("sizes.xlsx", [Sheet("S").set("A1", Rich(runs))])
        cases = [
            (["--min-size", "nan"], ""),
            (["--min-size=NaN"], ""),
            (["--min-size", "-1"], "noszzerotwelve"),
            (["--min-size=-1"], "noszzerotwelve"),
            (["--min-size", "0"], "noszzerotwelve"),
            (["--min-size", "-inf"], "noszzerotwelve"),
            (["--min-size", "1e-9"], "twelve"),
            (["--min-size", "12"], "twelve"),
            (["--min-size", "12.000001"], ""),
            (["--min-size", "inf"], ""),
        ]
        for options, kept in cases:
            with self.subTest(options=options):
                completed = run_cli([*options, path])
                self.assertEqual(completed.returncode, 0, completed.stdout)
                [cell] = xlsx_reader.column_cells(filtered(path), 1, "A")
                self.assert_single_run(cell, kept)


class SeveralFilesTest(CliTestCase):
    def test_exit_status_is_zero_or_the_first_failure_in_input_order(self):
        good = self.workbook("good.xlsx", folder="g")
        other = self.workbook("other.xlsx", folder="o")
        nameless = self.workbook("nameless.xlsx", empty_name_sheets(), folder="n")
        missing = self.temp.join("missing.xlsx")
        cases = [
            ([good, other], 0, [0, 0]),
            ([good, nameless, missing], 4, [0, 4, 1]),
            ([missing, good, nameless], 1, [1, 0, 4]),
        ]
        for files, status, results in cases:
            for jobs in ("1", "3"):
                with self.subTest(files=files, jobs=jobs):
                    completed = run_cli(["--json", "--jobs", jobs, *files])
                    self.assertEqual(completed.returncode, status)
                    lines = json_lines(completed)
                    self.assertEqual([l["path"] for l in lines], files)
                    self.assertEqual([l["result"] for l in lines], results)

    def test_text_reports_name_each_file(self):
        good = self.workbook("good.xlsx")
        missing = self.temp.join("missing.xlsx")
        completed = run_cli(["--lang=zh", good, missing])
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stdout.decode(),
                         f"{good}\n过滤表格成功。\n\n{filtered(good)}\n"
                         "遍历 3 行，更改了 3 个单元格（其中 2 个被清空），删除 11 个字符。\n"
                         "2 个单元格失去了全部文字：它们是纯文本、数字，或文字段没有自己的字号，或小于"
                         "最小字号；--as-shown 按显示的字号计算这些文字。--dry-run --list-changes "
                         "可先列出每处更改。\n"
                         f"{missing}\n打开 xlsx 文件失败，请选择正确的 *.xlsx 文件。\n"
                         "无法读取该文件（文件或文件夹不存在）。请检查路径以及读取权限。\n")

    def test_many_files_in_parallel_each_get_their_own_counters(self):
        sheets = book_sheets()
        files = [self.workbook(f"b{i}.xlsx", [sheets[i % 2], sheets[(i + 1) % 2]])
                 for i in range(12)]
        lines = json_lines(run_cli(["--json", "--jobs", "4", *files]))
        self.assertEqual([(l["total"], l["progress"]) for l in lines],
                         [(3, 3) if i % 2 == 0 else (5, 5) for i in range(12)])


class PathTest(CliTestCase):
    def test_paths_are_escaped_in_json_and_reach_the_engine_unchanged(self):
        folder = 'quote" back\\slash\nnew line\ttab\x01 控制 名字'
        path = self.workbook("表格 'x'.xlsx", folder=folder)
        completed = run_cli(["--json", path])
        self.assertEqual(completed.returncode, 0)
        raw = completed.stdout.decode("utf-8")
        self.assertEqual(raw.count("\n"), 1, "one line per file")
        line = json.loads(raw)
        self.assertEqual((line["path"], line["output"]), (path, filtered(path)))
        self.assertTrue(os.path.isfile(filtered(path)))

    def test_bytes_that_are_not_utf8_are_shown_escaped_and_the_file_still_found(self):
        folder = os.fsencode(self.temp.path)
        path = folder + b"/bad\xff\xfe name.xlsx"
        shutil.copy(self.workbook("good.xlsx"), path)
        shown = self.temp.path + "/bad\\xFF\\xFE name"
        [line] = json_lines(run_cli(["--json", path]))
        self.assertEqual((line["path"], line["output"]), (shown + ".xlsx", shown + "_已过滤.xlsx"))
        self.assertEqual(line["result"], 0)
        self.assertTrue(os.path.isfile(folder + b"/bad\xff\xfe name" + "_已过滤.xlsx".encode()))
        text = run_cli(["--lang=en", path, path + b"x"]).stdout
        self.assertIn(shown.encode() + b".xlsx\nFiltered", text)
        self.assertIn(shown.encode() + b".xlsxx\nCannot open", text)

    def test_double_dash_ends_the_options(self):
        os.chdir(self.temp.path)
        self.addCleanup(os.chdir, "/")
        shutil.copy(self.workbook("book.xlsx"), "--json.xlsx")
        completed = run_cli(["--", "--json.xlsx"])
        self.assertEqual(completed.returncode, 0)
        self.assertTrue(os.path.isfile("--json_已过滤.xlsx"))


class InputSafetyTest(CliTestCase):
    def test_sources_that_are_not_regular_files_are_refused_at_once(self):
        fifo = self.temp.join("pipe.xlsx")
        os.mkfifo(fifo)  # nobody writes to it: reading would wait for ever
        good = self.workbook("good.xlsx")
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                completed = run_cli(["--json", "--jobs", jobs, fifo, "/dev/zero", good],
                                    timeout=30)
                self.assertEqual([l["result"] for l in json_lines(completed)], [1, 1, 0])
                self.assertEqual(completed.returncode, 1)

    def test_a_batch_never_writes_over_its_own_inputs(self):
        first = self.workbook("a.xlsx")
        second = self.workbook(os.path.basename(filtered(first)))
        os.symlink(second, self.temp.join("link.xlsx"))
        before = sha256(second)
        cases = [
            ([first, second], [5, 0]),
            # another spelling of the same file, and a link to it
            ([self.temp.join(".", "a.xlsx"), self.temp.join("x", "..", os.path.basename(second))],
             [5, 0]),
            ([first, self.temp.join("link.xlsx")], [5, 0]),
        ]
        os.makedirs(self.temp.join("x"))
        for files, results in cases:
            for jobs in ("1", "2"):
                with self.subTest(files=files, jobs=jobs):
                    completed = run_cli(["--json", "--jobs", jobs, *files])
                    lines = json_lines(completed)
                    self.assertEqual([l["result"] for l in lines], results)
                    self.assertEqual(completed.returncode, 5)
                    self.assertEqual(sha256(second), before, "an input was written over")
                    self.assertEqual((lines[0]["reason"], lines[0]["detail"]),
                                     ("cannot_write", files[1]))
        # the advice fits: not "check the folder is writable", but name one, or --output-dir
        for lang, advice in (("en", f"The copy would replace {second}, another input of this "
                                    "command. Name only one of them, or write the copies "
                                    "elsewhere with --output-dir."),
                             ("zh", f"副本会覆盖本命令的另一个输入文件 {second}。请只给出其中一个，"
                                    "或用 --output-dir 把副本写到别处。")):
            text = run_cli(["--lang", lang, first, second]).stdout.decode("utf-8")
            self.assertEqual(text.splitlines()[2], advice)

    def test_two_inputs_never_write_one_copy(self):
        # each source keeps a text of its own in A1, so that the copy tells whose it is
        for folder, name, text in (("", "a", "bare"), ("", "a.xlsx", "named"),
                                   ("one", "b.xlsx", "one"), ("two", "b.xlsx", "two")):
            self.workbook(name, [Sheet("S").set("A1", Rich([Run(text, 12)]))], folder)
        out = self.temp.join("out")
        os.makedirs(self.temp.join("x"))
        copy = self.temp.join("a" + FILTERED_SUFFIX)
        cases = [
            ([self.temp.join("a"), self.temp.join("a.xlsx")], copy, "bare"),
            ([self.temp.join("a.xlsx"), self.temp.join("x", "..", "a")], copy, "named"),
            (["--output-dir", out, self.temp.join("one"), self.temp.join("two", "b.xlsx")],
             os.path.join(out, "b" + FILTERED_SUFFIX), "one"),
        ]
        for args, written, text in cases:
            for jobs in ("1", "2"):
                with self.subTest(args=args, jobs=jobs):
                    for leftover in (copy, os.path.join(out, "b" + FILTERED_SUFFIX)):
                        if os.path.exists(leftover):
                            os.remove(leftover)
                    completed = run_cli(["--json", "--jobs", jobs, *args])
                    lines = json_lines(completed)
                    self.assertEqual([l["result"] for l in lines], [0, 5])
                    self.assertEqual(completed.returncode, 5)
                    self.assertEqual(lines[1]["reason"], "cannot_write")
                    self.assertIsNone(lines[1]["output"])
                    self.assertIn(os.path.basename(written), lines[1]["detail"])
                    [a1] = xlsx_reader.column_cells(written, 1, "A")
                    self.assertEqual(a1.runs[0].text,
                                     text, "the later input's copy replaced the earlier's")
                    # a dry run tells what the real run would
                    dry = run_cli(["--json", "--dry-run", "--jobs", jobs, *args])
                    self.assertEqual([l["result"] for l in json_lines(dry)], [0, 5])


def open_files_under(pid, folder):
    """The files process `pid` holds open inside `folder` (an unnamed temporary file shows as
    the folder's path followed by "/#<inode> (deleted)")."""
    found = []
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for fd in descriptors:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith(folder + "/"):
            found.append(target)
    return found


@unittest.skipUnless(os.path.isdir("/proc/self/fd"), "needs /proc to see the save begin")
class StopSignalTest(CliTestCase):
    def test_a_signal_mid_save_ends_with_its_status_and_no_litter(self):
        source = self.temp.join("big.xlsx")
        large_workbook(source, 600_000)
        digest = sha256(source)
        # named temporary files are what a file system without unnamed ones (NFS, SMB, vfat)
        # gives; every signal that ends the process by default removes them, the stop signals
        # through the CLI's own status
        named = dict(os.environ, TAVREL_TEST_NO_UNNAMED_FILES="1")
        cases = [(sig, 128 + sig, None) for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
        cases += [(sig, 128 + sig, named) for sig in (signal.SIGINT, signal.SIGTERM)]
        cases += [(sig, -sig, named) for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                                                  signal.SIGALRM, signal.SIGXFSZ,
                                                  signal.SIGVTALRM, signal.SIGPROF)]
        for sig, status, env in cases:
            with self.subTest(signal=sig.name, named_temporary=env is not None):
                process = subprocess.Popen([CLI, source], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, env=env, cwd=self.temp.path,
                                           preexec_fn=as_from_a_terminal)
                self.assertTrue(pause_mid_save(process, self.temp.path, source),
                                "the save ended before it could be stopped")
                # delivered as the process goes on, mid-save however busy the machine is
                process.send_signal(sig)
                process.send_signal(signal.SIGCONT)
                self.assertEqual(process.wait(timeout=60), status)
                left = os.listdir(self.temp.path)
                for name in left:  # so that one failure does not fail the cases after it
                    if name != "big.xlsx":
                        os.remove(self.temp.join(name))
                self.assertEqual(left, ["big.xlsx"])
                self.assertEqual(sha256(source), digest)

    def test_a_closed_output_ends_the_run_in_order(self):
        # a reader that went away before the first line (as `| head -1` does after it): the
        # files being filtered finish, none is started after, no temporary file is left and
        # the status says so
        sources = [self.temp.join("a_small.xlsx")]
        write_workbook(sources[0], book_sheets())
        for name in ("b.xlsx", "c.xlsx", "d.xlsx", "e.xlsx"):
            sources.append(self.temp.join(name))
            large_workbook(sources[-1], 150_000)
        env = dict(os.environ, TAVREL_TEST_NO_UNNAMED_FILES="1", LC_ALL="C")
        for jobs in (1, 2):
            with self.subTest(jobs=jobs):
                for name in os.listdir(self.temp.path):
                    if FILTERED_SUFFIX in name:
                        os.remove(self.temp.join(name))
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    completed = subprocess.run([CLI, "--json", "--jobs", str(jobs), *sources],
                                               stdout=writer, stderr=subprocess.PIPE, env=env,
                                               timeout=120)
                finally:
                    os.close(writer)
                stderr = completed.stderr.decode()
                self.assertEqual(completed.returncode, 141, stderr)
                self.assertIn("standard output was closed", stderr)
                left = sorted(os.listdir(self.temp.path))
                self.assertEqual([n for n in left if n.endswith(".tmp")], [])
                # the files that were being filtered when the first report failed, each whole
                copies = [n for n in left if FILTERED_SUFFIX in n]
                self.assertTrue(1 <= len(copies) <= jobs, copies)
                for name in copies:
                    with zipfile.ZipFile(self.temp.join(name)) as archive:
                        self.assertIsNone(archive.testzip())


def pause_mid_save(process, folder, source):
    """Stops `process` (SIGSTOP) while it saves: once it holds a file open in `folder` that is
    not the source (which it reads whole and closes first), checked again once it is stopped so
    that a busy machine cannot let the save end in between. False when the process ended first."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        if [f for f in open_files_under(process.pid, folder) if f != source]:
            process.send_signal(signal.SIGSTOP)
            # /proc shows the stop once it took effect
            while process.poll() is None and not stopped(process.pid):
                time.sleep(0.001)
            if [f for f in open_files_under(process.pid, folder) if f != source]:
                return True
            process.send_signal(signal.SIGCONT)
        time.sleep(0.002)
    return False


def stopped(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    except OSError:
        return True


def as_from_a_terminal():
    """In the child: no core file of SIGQUIT lands in the folder, and SIGINT and SIGQUIT have
    their default action even where this runs in the background (which ignores them)."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for sig in (signal.SIGINT, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_DFL)


class ProgressBarTest(CliTestCase):
    def test_bar_only_when_stderr_is_a_terminal(self):
        path = self.workbook("book.xlsx")
        piped = run_cli([path])
        self.assertEqual(piped.stderr, b"")

        completed, drawn = run_on_terminal([path])
        self.assertEqual(completed.returncode, 0)
        self.assertRegex(drawn, rb"\[[#.]{30}\] +[0-9]+%")
        self.assertTrue(drawn.endswith(b"\r"), "the bar is erased at the end")

    def drive(self, args, width, until, then):
        """Runs the CLI with stderr on a terminal `width` columns wide; once what it drew holds
        `until`, calls `then(process, terminal)`. Returns the exit status and the frames drawn
        (the texts between carriage returns)."""
        controller, terminal = pty.openpty()
        set_width(terminal, width)
        # a shell that started the tests in the background ignores SIGINT, and a child would
        # inherit that
        process = subprocess.Popen([CLI, *args], stderr=terminal, stdout=subprocess.DEVNULL,
                                   preexec_fn=default_interrupt)
        drawn, acted = b"", False
        try:
            while True:
                ready, _, _ = select.select([controller], [], [], 0.05)
                if ready:
                    try:
                        chunk = os.read(controller, 65536)
                    except OSError:
                        break
                    drawn += chunk
                if not acted and until in drawn:
                    then(process, terminal)
                    acted = True
                if process.poll() is not None and not ready:
                    break
        finally:
            os.close(terminal)
            os.close(controller)
        return process.wait(timeout=60), [f for f in drawn.decode().split("\r") if f.strip()]

    def test_the_bar_says_each_stage_in_rows_and_columns_and_fits_the_terminal(self):
        source = self.temp.join("big.xlsx")
        large_workbook(source, 400_000)
        for lang, walking, saving in (
                ("en", r"big\.xlsx: [0-9,]+ of 400,000 rows × 3 columns$",
                 "big.xlsx: saving (400,000 rows × 3 columns)"),
                ("zh", r"big\.xlsx：[0-9,]+ / 400,000 行 × 3 列$", "big.xlsx：正在保存（400,000 行 × 3 列）")):
            with self.subTest(lang=lang):
                status, frames = self.drive(
                    ["--lang", lang, "--column", "A:C", source], 70, " × 3 ".encode(),
                    lambda process, terminal: set_width(terminal, 120))
                self.assertEqual(status, 0)
                self.assertTrue(any(re.search(walking, f.rstrip()) for f in frames), frames)
                self.assertTrue(any(f.rstrip().endswith(saving) for f in frames), frames)
                shown = [display_width(f.rstrip()) for f in frames]
                self.assertLessEqual(max(shown), 119)
                # drawn for 70 columns until the terminal grew, then with a longer bar
                self.assertLessEqual(shown[0], 69)
                self.assertTrue(any(w > 69 for w in shown), frames)
                os.remove(filtered(source))

    def test_ctrl_c_says_nothing_was_saved_for_the_current_file(self):
        source = self.temp.join("big.xlsx")
        large_workbook(source, 400_000)
        for lang, note in (("en", "interrupted, nothing saved for the current file"),
                           ("zh", "已中断，当前文件未保存任何内容")):
            with self.subTest(lang=lang):
                status, frames = self.drive(
                    ["--lang", lang, source], 80, b"400,000",
                    lambda process, terminal: interrupt_mid_run(process))
                self.assertEqual(status, 130)
                # the line of the bar is erased, then the note takes it
                self.assertTrue(frames[-1].startswith("\x1b[K" + note), frames[-1])
                self.assertEqual(os.listdir(self.temp.path), ["big.xlsx"])


def default_interrupt():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def interrupt_mid_run(process):
    # stopped first, so that a run close to its end cannot finish before the signal reaches it
    process.send_signal(signal.SIGSTOP)
    process.send_signal(signal.SIGINT)
    process.send_signal(signal.SIGCONT)


def set_width(terminal, columns):
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def display_width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


if __name__ == "__main__":
    require_cli()
    unittest.main()
