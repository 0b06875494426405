"""tavrel-filter on every workbook of the shared corpus (real files from many producers,
hostile ones included), each copied into a temporary folder first: every file ends with a
result code in time, the source stays as it was, every saved copy is a valid ZIP that keeps
each part it did not rewrite byte for byte, LibreOffice opens a sample of the copies, and one
parallel --json run over all of them gives one line per file with the same results."""

import collections
import concurrent.futures
import csv
import os
import shutil
import subprocess
import sys
import time
import unittest
import zipfile

from cli_harness import (SKIPPED, LibreOffice, TempDir, json_lines, require_cli, run_cli, sha256,
                         untouched_part_faults)

CORPUS = os.path.join(os.environ.get("TAVREL_CORPUS_DIR", ""), "files")
MANIFEST = os.path.join(os.environ.get("TAVREL_CORPUS_DIR", ""), "MANIFEST.tsv")
FILE_TIMEOUT = 120  # seconds; far above any file's need, so only a hang reaches it
WORKERS = 2
LIBREOFFICE_SAMPLE = 20


def manifest_notes():
    with open(MANIFEST, encoding="utf-8", newline="") as f:
        return {row["file"]: row for row in csv.DictReader(f, delimiter="\t")}


def counters_fit(result, total, progress):
    """The counters a result leaves, with both preset to -1."""
    if result in (1, 2):
        return total == -1 and progress == -1
    if result in (3, 4):
        return total >= 0 and progress == -1
    return total >= 0 and progress == total


def expected_reason(notes):
    """The failure reason the manifest's notes on a file call for, if they name one."""
    if "OLE2/CFB container with EncryptionInfo" in notes:
        return "password_protected"
    if "OLE2/CFB container with Workbook stream" in notes:
        return "legacy_workbook"
    return None


class CorpusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = TempDir("tavrel-corpus-")
        cls.names = sorted(os.listdir(CORPUS))
        cls.notes = manifest_notes()

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def copy_in(self, index, name, folder):
        """Copies corpus file `name` into a folder of its own; returns the copy's path."""
        target = self.temp.join(folder, str(index))
        os.makedirs(target)
        return shutil.copy(os.path.join(CORPUS, name), target)

    def filter_one(self, index, name):
        """Filters a copy of one corpus file; returns (name, copy, outcome line, faults)."""
        source = self.copy_in(index, name, "single")
        before = sha256(source)
        try:
            completed = run_cli(["--json", source], timeout=FILE_TIMEOUT)
        except subprocess.TimeoutExpired:
            return name, source, None, [f"no result within {FILE_TIMEOUT} s"]
        faults = []
        if completed.returncode < 0 or completed.returncode > 5:
            faults.append(f"exit status {completed.returncode}: {completed.stderr[-300:]!r}")
            return name, source, None, faults
        lines = json_lines(completed)
        if len(lines) != 1:
            return name, source, None, [f"{len(lines)} JSON lines"]
        line = lines[0]
        result = line["result"]
        if result != completed.returncode:
            faults.append(f"result {result} but exit status {completed.returncode}")
        if not counters_fit(result, line["total"], line["progress"]):
            faults.append(f"counters {line['total']}/{line['progress']} after result {result}")
        if sha256(source) != before:
            faults.append("the source changed")
        if "not a zip" in self.notes.get(name, {}).get("notes", "") and result != 1:
            faults.append(f"not a ZIP package, yet result {result}")
        if result in (1, 2, 5) and not line["reason"]:
            faults.append(f"result {result} without a reason")
        expected = expected_reason(self.notes.get(name, {}).get("notes", ""))
        if expected and line["reason"] != expected:
            faults.append(f"reason {line['reason']}, not {expected}")
        if result == 0:
            faults += self.output_faults(source, line["output"])
        elif os.listdir(os.path.dirname(source)) != [os.path.basename(source)]:
            faults.append(f"result {result} left a file beside the source")
        return name, source, line, faults

    def output_faults(self, source, output):
        if not output or not os.path.isfile(output):
            return [f"no file at the reported output path {output!r}"]
        try:
            with zipfile.ZipFile(output) as archive:
                broken = archive.testzip()
            if broken is not None:
                return [f"output entry {broken} fails its CRC"]
            return untouched_part_faults(source, output)
        except (zipfile.BadZipFile, OSError, ValueError, RuntimeError) as error:
            return [f"output is not a readable ZIP, or the source cannot be compared: {error}"]

    def test_corpus(self):
        start = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            outcomes = list(pool.map(self.filter_one, range(len(self.names)), self.names))
        single_seconds = time.monotonic() - start

        faults = [f"{name}: {fault}" for name, _, _, found in outcomes for fault in found]
        results = {name: line["result"] for name, _, line, _ in outcomes if line}
        histogram = collections.Counter(results.values())
        slowest = sorted(((line["seconds"], name) for name, _, line, _ in outcomes if line),
                         reverse=True)[:3]

        start = time.monotonic()
        faults += self.batch_faults(results)
        batch_seconds = time.monotonic() - start

        start = time.monotonic()
        saved = [(name, source, line["output"]) for name, source, line, found in outcomes
                 if line and line["result"] == 0 and not found]
        faults += self.libreoffice_faults(saved)
        office_seconds = time.monotonic() - start

        print(f"corpus: {len(self.names)} files; results "
              + ", ".join(f"{code}: {histogram[code]}" for code in sorted(histogram)))
        print(f"corpus: one call per file {single_seconds:.1f} s ({WORKERS} at a time), "
              f"one --jobs {WORKERS} call {batch_seconds:.1f} s, LibreOffice sample "
              f"{office_seconds:.1f} s; slowest " + ", ".join(f"{n} {s:.2f} s" for s, n in slowest))
        self.assertEqual(faults, [], "\n" + "\n".join(faults))

    def batch_faults(self, single_results):
        """One --json --jobs call over fresh copies of every file."""
        copies = [self.copy_in(i, name, "batch") for i, name in enumerate(self.names)]
        try:
            completed = run_cli(["--json", "--jobs", str(WORKERS), *copies],
                                timeout=FILE_TIMEOUT * 4)
        except subprocess.TimeoutExpired:
            return ["the batch run did not finish"]
        lines = json_lines(completed)
        if [line["path"] for line in lines] != copies:
            return [f"the batch run gave {len(lines)} lines for {len(copies)} files, or out of order"]
        faults = [f"{name}: result {line['result']} in the batch, {single_results.get(name)} alone"
                  for name, line in zip(self.names, lines)
                  if line["result"] != single_results.get(name)]
        first_failure = next((line["result"] for line in lines if line["result"] != 0), 0)
        if completed.returncode != first_failure:
            faults.append(f"batch exit status {completed.returncode}, first failure {first_failure}")
        return faults

    def libreoffice_faults(self, saved):
        office = LibreOffice(self.temp.join("profile"))
        if not office.available():
            print("corpus: LibreOffice is not installed; the reading-back sample is left out")
            return []
        step = max(1, len(saved) // LIBREOFFICE_SAMPLE)
        sample = saved[::step][:LIBREOFFICE_SAMPLE]
        read = office.convert_all([output for _, _, output in sample], "csv", self.temp.join("csv"))
        unread = [(name, source) for name, source, output in sample if read[output] is None]
        print(f"corpus: LibreOffice read {len(sample) - len(unread)} of {len(sample)} sampled copies")
        # a copy LibreOffice cannot read is a fault only when it reads the source
        sources = office.convert_all([source for _, source in unread], "csv",
                                     self.temp.join("csv-source"))
        return [f"{name}: LibreOffice opens the source but not the filtered copy"
                for name, source in unread if sources[source] is not None]


if __name__ == "__main__":
    require_cli()
    if not os.path.isdir(CORPUS):
        print(f"skipped: no corpus at {CORPUS}")
        sys.exit(SKIPPED)
    unittest.main()
