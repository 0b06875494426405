#!/usr/bin/python3
"""The validity oracle: filters a copy of each workbook with tavrel-filter in each mode, then
looks at the result as Excel would on opening it and fails on every finding the copy has that
its source has not. The parts the copy rewrote (their bytes differ from the source's) are
validated against the ECMA-376 schemas; the whole package goes through the checks Excel
repairs on (checks.py).

    oracle.py --filter build/linux/cli/tavrel-filter [--jobs N] [--mode NAME]... PATH...

PATH: workbooks or folders of them (walked for .xlsx, .xlsm, .xltx and .xltm). The exit
status is 0 when no copy has a finding of its own, 1 when one has, 2 for a usage error."""

import argparse
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keeps the source tree clean
sys.path.insert(0, HERE)

from cell_scope import cells_changed_outside, columns_of, walked_sheets  # noqa: E402
from checks import package_findings, worksheets_of  # noqa: E402
from findings import new_findings  # noqa: E402
from package import Package  # noqa: E402
from schema_check import SchemaSet  # noqa: E402

DEFAULT_SCHEMAS = os.path.join(HERE, "..", "..", "..", "shared", "schemas")
MODES = {
    "default": [],
    "min-size-10-column-B": ["--min-size", "10", "--column", "B"],
    "all-sheets-A-H-as-shown-keep-format": ["--sheet", "all", "--column", "A:H", "--as-shown",
                                            "--keep-format"],
}
WORKBOOK_EXTENSIONS = (".xlsx", ".xlsm", ".xltx", ".xltm")
FILTER_TIMEOUT = 300  # seconds; far above any workbook's need


class Oracle:
    """Compares copies with their source; one per process, so that the schemas load once."""

    def __init__(self, schema_folder):
        self.schemas = SchemaSet(schema_folder)
        self._schema_cache = {}

    def _schema_findings(self, package, key):
        """Schema findings of one part, cached by its bytes: a source's parts are validated
        once for all its copies."""
        cache_key = (key, package.digest(key))
        if cache_key not in self._schema_cache:
            if len(self._schema_cache) > 256:
                self._schema_cache.clear()
            self._schema_cache[cache_key] = self.schemas.validate(
                package.name_of(key), package.bytes_of(key))
        return self._schema_cache[cache_key]

    def compare(self, source, copy, source_findings=None, scope=None):
        """The copy's findings that its source lacks, and the parts the copy rewrote. Pass
        the source's package findings when several copies share a source, and the filter's
        `scope` (its --sheet and --column values) to check that nothing outside changed."""
        if source_findings is None:
            source_findings = package_findings(source)
        copy_findings = package_findings(copy)
        rewritten = sorted(k for k, data in copy.parts.items() if source.parts.get(k) != data)
        for key in rewritten:
            copy_findings = copy_findings + self._schema_findings(copy, key)
            if key in source.parts:
                source_findings = source_findings + self._schema_findings(source, key)
        found = new_findings(source_findings, copy_findings)
        if scope is not None:
            sheets, columns = scope
            found += cells_changed_outside(source, copy, rewritten,
                                           walked_sheets(source, sheets), columns_of(columns))
        return found, rewritten


def filter_copy(cli, source, mode_args, out_dir):
    """Runs tavrel-filter on `source` in one mode; returns its JSON report."""
    completed = subprocess.run(
        [cli, "--json", "--lang", "en", "--output-dir", out_dir, *mode_args, "--", source],
        capture_output=True, timeout=FILTER_TIMEOUT, check=False)
    lines = completed.stdout.decode("utf-8", "replace").splitlines()
    if not lines:
        return {"result": completed.returncode, "reason": "no report",
                "detail": completed.stderr.decode("utf-8", "replace").strip()}
    return json.loads(lines[-1])


def scope_of(mode_args):
    """The --sheet and --column values a mode filters, the defaults where it names none."""
    values = {"--sheet": "1", "--column": "A"}
    for option, value in zip(mode_args, mode_args[1:]):
        if option in values:
            values[option] = value
    return values["--sheet"], values["--column"]


_oracle = None


def _worker_init(schema_folder):
    global _oracle
    _oracle = Oracle(schema_folder)


def check_workbook(task):
    """Every mode on one workbook; returns {mode: report} with the new findings as text."""
    cli, path, modes = task
    reports = {}
    with tempfile.TemporaryDirectory(prefix="tavrel-validity-") as temp:
        source_path = os.path.join(temp, os.path.basename(path))
        shutil.copyfile(path, source_path)
        source = None
        source_findings = None
        for mode in modes:
            out_dir = os.path.join(temp, mode)
            os.mkdir(out_dir)
            report = filter_copy(cli, source_path, MODES[mode], out_dir)
            entry = {"result": report.get("result"), "reason": report.get("reason"),
                     "detail": report.get("detail"), "findings": [], "rewritten": []}
            output = report.get("output")
            if report.get("result") == 0 and output:
                if source is None:
                    source = Package(source_path)
                    source_findings = package_findings(source)
                copy = Package(os.path.join(out_dir, os.path.basename(output)))
                found, rewritten = _oracle.compare(source, copy, source_findings,
                                                   scope_of(MODES[mode]))
                entry["findings"] = [(f.check, f.part, f.where, f.message) for f in found]
                entry["rewritten"] = rewritten
            reports[mode] = entry
        _mode_failures(reports, source_path)
    return path, reports


def _mode_failures(reports, source_path):
    """A mode that makes no copy of a workbook the default mode could filter is a finding,
    unless the workbook gives it cause: `--sheet all` on one without a worksheet."""
    default = reports.get("default")
    if default is None or default["result"] != 0:
        return
    for mode, entry in reports.items():
        if entry["result"] == 0:
            continue
        if (entry["reason"] == "no_such_sheet" and "--sheet" in MODES[mode]
                and not worksheets_of(Package(source_path))):
            continue
        entry["findings"].append(("mode-failed", "", mode,
                                  f"no copy ({entry['reason']}: {entry['detail']}), while the "
                                  "default mode filtered the workbook"))


def workbooks_in(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                found += [os.path.join(folder, n) for n in names
                          if n.lower().endswith(WORKBOOK_EXTENSIONS)]
        else:
            found.append(path)
    return sorted(found)


def run(cli, paths, modes, jobs, schema_folder):
    """Checks every workbook of `paths` in `modes`; yields (path, {mode: report}) as each
    finishes, the largest workbooks started first so that they do not end the run alone."""
    tasks = [(cli, p, modes) for p in sorted(paths, key=os.path.getsize, reverse=True)]
    if jobs <= 1:
        _worker_init(schema_folder)
        for task in tasks:
            yield check_workbook(task)
        return
    with multiprocessing.Pool(jobs, _worker_init, (schema_folder,)) as pool:
        yield from pool.imap_unordered(check_workbook, tasks)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--filter", required=True, help="the tavrel-filter executable")
    parser.add_argument("--schemas", default=DEFAULT_SCHEMAS, help="the ECMA-376 schemas folder")
    parser.add_argument("--mode", action="append", choices=sorted(MODES),
                        help="a mode to filter in (every mode when none is given)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--json", action="store_true", help="one JSON line per workbook")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args(argv)
    modes = args.mode or list(MODES)
    paths = workbooks_in(args.paths)
    copies = with_findings = 0
    for path, reports in run(os.path.abspath(args.filter), paths, modes, args.jobs,
                             args.schemas):
        if args.json:
            print(json.dumps({"path": path, "modes": reports}, ensure_ascii=False), flush=True)
        for mode, report in reports.items():
            copies += report["result"] == 0
            if report["findings"]:
                with_findings += 1
                if not args.json:
                    print(f"{path} [{mode}]: {len(report['findings'])} new finding(s)")
                    for check, part, where, message in report["findings"]:
                        print(f"  [{check}] {part} {where}: {message}", flush=True)
    print(f"validity: {len(paths)} workbooks, {copies} copies checked, "
          f"{with_findings} with findings their source lacks", file=sys.stderr)
    return 1 if with_findings else 0


if __name__ == "__main__":
    sys.exit(main())
