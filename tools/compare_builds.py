#!/usr/bin/env python3
"""Runs two builds of tavrel-filter over the same workbooks and reports every difference.

A change to the engine's structure or speed must leave what it writes alone: for each
workbook and each mode, both builds must end with the same exit status, print the same report
(timings aside) and write the same bytes. The workbooks are the corpus (../shared/corpus),
workbooks in each producer's shape made by bench/generate_workload.py, and any files given.

    tools/compare_builds.py --reference OLD/tavrel-filter --candidate NEW/tavrel-filter
    tools/compare_builds.py ... --rows 20000 --modes default,all FILE...

Exits 0 when nothing differs, 1 otherwise; each difference is printed on its own line.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT.parent / "shared" / "corpus" / "files"
SHAPES = ["bench", "excel-cjk", "wps", "libreoffice", "inline"]
SUFFIX = "_已过滤"

# The modes a structural change is checked in; "all" is every option at once.
MODES = {
    "default": [],
    "all": ["--sheet", "all", "--column", "A:H", "--as-shown", "--keep-format", "--list-changes"],
    "as-shown": ["--as-shown", "--column", "A:C"],
    "keep-format": ["--keep-format", "--sheet", "all", "--min-size", "11"],
    "dry-run": ["--dry-run", "--list-changes", "--sheet", "all", "--column", "A:D"],
}


def report_without_timings(stdout: str) -> list:
    lines = []
    for line in stdout.splitlines():
        try:
            record = json.loads(line)
        except ValueError:
            lines.append(line)
            continue
        record.pop("seconds", None)
        record.pop("path", None)
        record.pop("output", None)
        lines.append(record)
    return lines


def run_one(program: str, source: pathlib.Path, arguments: list, folder: pathlib.Path):
    folder.mkdir(parents=True)
    copy = folder / source.name
    shutil.copyfile(source, copy)
    completed = subprocess.run(
        [program, "--json", "--lang", "en", *arguments, str(copy)],
        capture_output=True,
        text=True,
        timeout=600,
        stdin=subprocess.DEVNULL,
    )
    written = {}
    for path in sorted(folder.iterdir()):
        if path.name != source.name:
            written[path.name] = path.read_bytes()
    return completed.returncode, report_without_timings(completed.stdout), written


def compare(job):
    reference, candidate, source, mode, scratch = job
    arguments = MODES[mode]
    base = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    try:
        old = run_one(reference, source, arguments, base / "reference")
        new = run_one(candidate, source, arguments, base / "candidate")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    differences = []
    if old[0] != new[0]:
        differences.append(f"exit status {old[0]} against {new[0]}")
    if old[1] != new[1]:
        differences.append(f"report {old[1]} against {new[1]}")
    if old[2].keys() != new[2].keys():
        differences.append(f"files {sorted(old[2])} against {sorted(new[2])}")
    else:
        for name, data in old[2].items():
            if data != new[2][name]:
                differences.append(f"bytes of {name} differ")
    return [f"{source.name} [{mode}]: {d}" for d in differences]


def generated_workbooks(folder: pathlib.Path, rows: int) -> list:
    made = []
    for shape in SHAPES:
        path = folder / f"{shape}.xlsx"
        subprocess.run(
            [sys.executable, str(ROOT / "bench" / "generate_workload.py"), "--shape", shape,
             str(rows), "4", str(path)],
            check=True,
        )
        made.append(path)
    return made


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reference", required=True, help="the build to compare against")
    parser.add_argument("--candidate", required=True, help="the build under test")
    parser.add_argument("--modes", default=",".join(MODES), help="comma-separated; of " +
                        ", ".join(MODES))
    parser.add_argument("--rows", type=int, default=20000,
                        help="rows of each generated workbook; 0 for none")
    parser.add_argument("--no-corpus", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    options = parser.parse_args()

    modes = options.modes.split(",")
    for mode in modes:
        if mode not in MODES:
            parser.error(f"unknown mode {mode}")
    with tempfile.TemporaryDirectory(prefix="tavrel-compare-") as scratch:
        scratch = pathlib.Path(scratch)
        sources = list(options.files)
        if not options.no_corpus and CORPUS.is_dir():
            sources += sorted(p for p in CORPUS.iterdir() if p.is_file())
        if options.rows > 0:
            sources += generated_workbooks(scratch, options.rows)
        sources = [s for s in sources if SUFFIX not in s.stem]
        jobs = [(options.reference, options.candidate, s, m, scratch)
                for s in sources for m in modes]
        differences = []
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for found in pool.map(compare, jobs):
                differences += found
    for line in differences:
        print(line)
    print(f"{len(jobs)} runs compared, {len(differences)} differences", file=sys.stderr)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
