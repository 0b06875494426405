"""scripts/run.sh, the main job, with the tests' tavrel-filter: what it reports for several
sheets and columns, a dry run beside an earlier copy, and a folder into an output folder, each
read back from the copies by tools/show_changes.py."""

import json
import os
import subprocess
import unittest

from cli_harness import CLI, SOURCE_DIR, TempDir, filtered, require_cli, sha256
from make_sample import sample_sheets
from xlsx_writer import write_workbook

RUN_SH = os.path.join(SOURCE_DIR, "scripts", "run.sh")
SHOW_CHANGES = os.path.join(SOURCE_DIR, "tools", "show_changes.py")


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir()
        self.addCleanup(self.temp.cleanup)
        self.sample = self.temp.join("in", "sample.xlsx")
        os.makedirs(os.path.dirname(self.sample))
        write_workbook(self.sample, sample_sheets())

    def run_sh(self, *args):
        env = dict(os.environ, TAVREL_RUN_CLI=CLI, TAVREL_RUN_LOGS=self.temp.join("logs"))
        return subprocess.run(["bash", RUN_SH, *args], capture_output=True, env=env, timeout=120)

    def test_every_sheet_and_several_columns(self):
        completed = self.run_sh("--sheet", "all", "--column", "A:B", self.sample)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        report = completed.stdout.decode()
        self.assertIn(f"-> {filtered(self.sample)}", report)
        # both sheets, both columns: the second sheet's A1 and the first's notes in B
        self.assertIn("其他!A1", report)
        self.assertIn("报表!B1", report)
        self.assertRegex(report, r"报表!A2 +before  \[黑体 14 pt\] '重要：'")
        self.assertNotIn("MISMATCH", report)

    def test_a_dry_run_shows_what_it_would_write_not_an_earlier_copy(self):
        self.assertEqual(self.run_sh("--min-size", "3", self.sample).returncode, 0)
        earlier = sha256(filtered(self.sample))
        completed = self.run_sh("--dry-run", "--min-size", "12", self.sample)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        report = completed.stdout.decode()
        self.assertIn("dry run: nothing written", report)
        self.assertIn("cells would change", report)
        # at 12 pt A3 would keep nothing; the copy made at 3 pt kept its text
        a3 = report[report.index("报表!A3"):].splitlines()[1]
        self.assertTrue(a3.strip().endswith("after   ''"), a3)
        self.assertEqual(sha256(filtered(self.sample)), earlier)

    def test_a_folder_into_an_output_folder(self):
        folder = os.path.dirname(self.sample)
        os.makedirs(os.path.join(folder, "sub"))
        write_workbook(os.path.join(folder, "sub", "二.xlsx"), sample_sheets())
        with open(os.path.join(folder, "~$sample.xlsx"), "wb") as f:
            f.write(b"lock")
        out = self.temp.join("out")
        completed = self.run_sh("--output-dir", out, folder)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        report = completed.stdout.decode()
        self.assertIn(f"-> {os.path.join(out, 'sample_已过滤.xlsx')}", report)
        self.assertIn(f"-> {os.path.join(out, 'sub', '二_已过滤.xlsx')}", report)
        self.assertIn("passed over: lock file", report)
        self.assertNotIn("MISMATCH", report)
        self.assertIn("2 saved, 0 failed, 1 skipped", completed.stderr.decode())

    def test_a_copy_that_differs_from_the_list_is_reported(self):
        # the report reads the copy itself: a list that claims another text is caught
        records = self.temp.join("records.jsonl")
        with open(records, "wb") as f:
            f.write(subprocess.run([CLI, "--json", "--list-changes", self.sample],
                                   capture_output=True, check=True).stdout)
        with open(records, encoding="utf-8") as f:
            record = json.loads(f.read())
        record["changes"][1]["after"] = "planted"
        with open(records, "w", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")
        completed = subprocess.run(["python3", SHOW_CHANGES, records], capture_output=True)
        self.assertEqual(completed.returncode, 1)
        self.assertIn("MISMATCH 报表!A2", completed.stdout.decode())


if __name__ == "__main__":
    require_cli()
    unittest.main()
