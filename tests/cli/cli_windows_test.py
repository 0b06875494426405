"""The Windows build of tavrel-filter under wine: paths with Chinese characters reach the
engine as UTF-8 and come back intact in the JSON line, the message and the saved copy."""

import json
import os
import shutil
import subprocess
import signal
import sys
import time
import unittest

from cli_harness import TempDir, filtered, large_workbook, xlsx_reader
from xlsx_writer import Rich, Run, Sheet, write_workbook

EXE = os.environ.get("TAVREL_FILTER_EXE", "")


def windows_path(path):
    """wine maps the Unix root to drive Z:."""
    return "Z:" + path.replace("/", "\\")


def run_exe(args):
    return subprocess.run(["wine", EXE, *args], capture_output=True, timeout=300)


class WindowsBuildTest(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir("tavrel-win-")
        self.addCleanup(self.temp.cleanup)
        folder = self.temp.join("报表 目录")
        os.makedirs(folder)
        self.source = os.path.join(folder, "样例 «€».xlsx")
        write_workbook(self.source, [Sheet("表一").set("A1", Rich([Run("大字", 12), Run("小", 3)]))])

    def test_chinese_paths_in_json_and_in_the_saved_copy(self):
        completed = run_exe(["--json", windows_path(self.source)])
        self.assertEqual(completed.returncode, 0, completed.stderr[-500:])
        line = json.loads(completed.stdout.decode("utf-8"))
        self.assertEqual(line["path"], windows_path(self.source))
        self.assertEqual(line["output"], windows_path(filtered(self.source)))
        [cell] = xlsx_reader.column_cells(filtered(self.source), 1, "A")
        self.assertEqual(cell.text, "大字")

    def test_messages_come_out_as_utf8_when_redirected(self):
        completed = run_exe(["--lang=zh", windows_path(self.source)])
        self.assertEqual(completed.returncode, 0)
        expected = f"过滤表格成功。\n\n{windows_path(filtered(self.source))}\n遍历 "
        self.assertTrue(completed.stdout.decode("utf-8").startswith(expected), completed.stdout)

        missing = windows_path(self.temp.join("没有.xlsx"))
        completed = run_exe(["--lang", "zh", "--column=列", missing])
        self.assertEqual(completed.returncode, 1)
        # the reason follows, quoting the system's own text for the error
        message, reason, end = completed.stdout.decode("utf-8").split("\n")
        self.assertEqual(message, "打开 xlsx 文件失败，请选择正确的 *.xlsx 文件。")
        self.assertTrue(reason.startswith("无法读取该文件（"), reason)
        self.assertEqual(end, "")

    def test_a_chinese_folder_walked_into_an_output_folder(self):
        folder = os.path.dirname(self.source)
        os.makedirs(os.path.join(folder, "子目录"))
        nested = os.path.join(folder, "子目录", "二.xlsx")
        write_workbook(nested, [Sheet("表").set("A1", Rich([Run("留", 12), Run("删", 3)]))])
        with open(os.path.join(folder, "~$样例.xlsx"), "wb") as f:
            f.write(b"lock")
        out = self.temp.join("输出")
        completed = run_exe(["--json", "--output-dir", windows_path(out), windows_path(folder)])
        self.assertEqual(completed.returncode, 0, completed.stderr[-500:])
        records = [json.loads(l) for l in completed.stdout.decode("utf-8").splitlines()]
        # the lock file has a record of its own; the workbooks have their copies
        self.assertEqual([(r["path"].rsplit("\\", 1)[-1], r["reason"]) for r in records
                          if r.get("skipped")], [("~$样例.xlsx", "lock_file")])
        lines = [r for r in records if not r.get("skipped")]
        self.assertEqual([l["output"] for l in lines],
                         [windows_path(os.path.join(out, "子目录", "二_已过滤.xlsx")),
                          windows_path(os.path.join(out, "样例 «€»_已过滤.xlsx"))])
        [cell] = xlsx_reader.column_cells(os.path.join(out, "子目录", "二_已过滤.xlsx"), 1, "A")
        self.assertEqual(cell.text, "留")

    def test_a_process_killed_mid_save_leaves_no_temporary_file(self):
        # the temporary file is marked for deletion on close until it is complete: the end of
        # the process removes it, however the process ends
        source = self.temp.join("big.xlsx")
        large_workbook(source, 300_000)
        output = filtered(source)
        completed = run_exe([windows_path(source)])  # an earlier output, replaced in place
        self.assertEqual(completed.returncode, 0, completed.stderr[-500:])
        earlier = os.path.getsize(output)
        completed = run_exe([windows_path(source)])
        self.assertEqual(completed.returncode, 0, completed.stderr[-500:])

        def temporaries():
            return [n for n in os.listdir(self.temp.path) if n.startswith("~tavrel-")]
        process = subprocess.Popen(["wine", EXE, windows_path(source)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and process.poll() is None and not temporaries():
            time.sleep(0.005)
        self.assertIsNone(process.poll(), "the save ended before the process could be killed")
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=60)
        deadline = time.monotonic() + 30  # the wine server closes the dead process's handles
        while time.monotonic() < deadline and temporaries():
            time.sleep(0.1)
        self.assertEqual(temporaries(), [])
        self.assertEqual(os.path.getsize(output), earlier)

    def test_usage_error_exit_status(self):
        completed = run_exe(["--sheet"])
        self.assertEqual(completed.returncode, 64)
        self.assertIn(b"--sheet needs a value", completed.stderr)


if __name__ == "__main__":
    if not os.path.isfile(EXE):
        sys.exit(f"TAVREL_FILTER_EXE does not name tavrel-filter.exe: {EXE!r}")
    if shutil.which("wine") is None:
        sys.exit("wine is not installed; scripts/setup.sh installs it")
    unittest.main()
