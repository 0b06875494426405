"""Every workbook of the shared corpus through two builds of tavrel-filter: TAVREL_FILTER (the
i686 build under qemu-i386-static) and TAVREL_FILTER_NATIVE (the x86_64 build). Each file,
copied into a folder of its own for each, must give the same exit status, the same JSON line
apart from path, output and time, and the same output bytes, or no file from either."""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import unittest

from cli_harness import CLI, SKIPPED, TempDir, json_lines, require_cli, sha256

CORPUS = os.path.join(os.environ.get("TAVREL_CORPUS_DIR", ""), "files")
NATIVE = os.environ.get("TAVREL_FILTER_NATIVE", "")
FILE_TIMEOUT = 300  # seconds, emulated; far above any file's need
WORKERS = 2


def outcome(cli, source):
    """What one run leaves: exit status, JSON fields that must agree, output digest, files."""
    completed = subprocess.run([cli, "--json", source], capture_output=True, timeout=FILE_TIMEOUT)
    lines = json_lines(completed) if completed.returncode in range(6) else []
    line = lines[0] if len(lines) == 1 else {}
    output = line.get("output")
    folder = os.path.dirname(source)
    return {
        "status": completed.returncode,
        "line": {key: line.get(key) for key in ("result", "result_name", "total", "progress")},
        "output": sha256(output) if output and os.path.isfile(output) else None,
        "files": sorted(os.listdir(folder)),
        "stderr": completed.stderr[-300:],
    }


class SameAsNativeTest(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir("tavrel-same-")
        self.addCleanup(self.temp.cleanup)

    def compare(self, index, name):
        runs = {}
        for build, cli in (("i686", CLI), ("native", NATIVE)):
            folder = self.temp.join(build, str(index))
            os.makedirs(folder)
            source = shutil.copy(os.path.join(CORPUS, name), folder)
            try:
                runs[build] = outcome(cli, source)
            except subprocess.TimeoutExpired:
                return [f"{name}: {build} build gave no result within {FILE_TIMEOUT} s"]
        if runs["i686"] != runs["native"] or runs["i686"]["status"] not in range(6):
            return [f"{name}: i686 {runs['i686']} / native {runs['native']}"]
        return []

    def test_corpus_gives_the_same_results_and_bytes(self):
        names = sorted(os.listdir(CORPUS))
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            faults = [f for found in pool.map(self.compare, range(len(names)), names) for f in found]
        print(f"corpus: {len(names)} files, {len(names) - len(faults)} alike in both builds")
        self.assertEqual(faults, [], "\n" + "\n".join(faults))


if __name__ == "__main__":
    require_cli()
    if not NATIVE or not os.path.isfile(NATIVE):
        sys.exit(f"TAVREL_FILTER_NATIVE does not name the native tavrel-filter: {NATIVE!r}")
    if not os.path.isdir(CORPUS):
        print(f"skipped: no corpus at {CORPUS}")
        sys.exit(SKIPPED)
    unittest.main()
