#!/usr/bin/env python3
"""Runs Tavrel, the zlib floor and the exceljs peer on the same workbooks and prints medians.

    run_bench.py --tavrel PATH --floor PATH [--phase-timer PATH] [--sizes 10k,100k,1m]
                 [--shapes bench,excel-cjk,wps,libreoffice,inline] ...

Workbooks are generated once into the work folder (deterministic, see generate_workload.py), one
per size and shape: the bench's own shape, and the shapes Excel (Chinese locale), WPS,
LibreOffice and XlsxWriter/openpyxl (inline strings) write; each workload is named by its size
and, but for the bench's own shape, its shape ("100k excel-cjk").
Each repetition runs the tools one after the other, so that a noisy neighbour spreads over all
of them; wall time is measured around the process, peak RSS by GNU time.
The runs are pinned to the first --cores processors this process may use (2 unless told;
taskset) when the machine has more, so that figures from machines of other sizes compare (start
the bench under taskset to choose them); Tavrel and the floor also run pinned to the first of
them alone, so that a lead that rests only on the second core shows. Tavrel's output is re-packed once by the floor to compare its size
with zlib level 6 on the same content; the phase timer runs --phase-repeat times per workbook
(and as often pinned to one core), and each step's median counts.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
WORKLOADS = {  # name: (rows, columns)
    "10k": (10_000, 8),
    "100k": (100_000, 8),
    "1m": (1_000_000, 4),
}
PEER_HEAP_MB = 4096  # node's default-sized heap on a large machine
GNU_TIME = "/usr/bin/time"  # Debian package time
ONE_CORE = " 1 core"  # suffix of the tools pinned to one core
SHAPES = ["bench", "excel-cjk", "wps", "libreoffice", "inline"]  # generate_workload.py --shape
# Tavrel in other modes, each run beside the default in every round and compared with it:
# (name, extra arguments)
MODE_RUNS = [("as-shown", ["--as-shown"])]


class Outcome:
    def __init__(self, ok, seconds, rss_kb, detail=""):
        self.ok, self.seconds, self.rss_kb, self.detail = ok, seconds, rss_kb, detail


def run_measured(argv, timeout):
    """Wall time around the process; peak RSS as GNU time reports it. A child forked from this
    Python would count Python's own pages (about 13 MB) in its peak; GNU time's are few."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss_file:
        start = time.perf_counter()
        process = subprocess.Popen([GNU_TIME, "-q", "-f", "%M", "-o", rss_file.name] + argv,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            _, error = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return Outcome(False, time.perf_counter() - start, 0, "timed out")
        seconds = time.perf_counter() - start
        rss_kb = int(rss_file.read().split()[-1])
    if process.returncode != 0:
        lines = error.decode(errors="replace").strip().splitlines()
        last = lines[-1] if lines else ""
        return Outcome(False, seconds, rss_kb, "exit %d %s" % (process.returncode, last[:80]))
    return Outcome(True, seconds, rss_kb)


class Workload:
    """A size of WORKLOADS in one of SHAPES; the bench's own shape keeps its earlier name and file,
    so that earlier numbers compare."""

    def __init__(self, size, shape):
        self.size, self.shape = size, shape
        self.rows, self.columns = WORKLOADS[size]

    def label(self):
        return self.size if self.shape == "bench" else "%s %s" % (self.size, self.shape)

    def file_name(self):
        return "w%s.xlsx" % (self.size if self.shape == "bench" else self.size + "-" + self.shape)


def ensure_workload(workload, folder):
    path = folder / workload.file_name()
    if not path.exists():
        print("generating %s (%d rows x %d columns, shape %s) ..."
              % (path, workload.rows, workload.columns, workload.shape), flush=True)
        partial = path.with_suffix(".partial")
        subprocess.run([sys.executable, str(HERE / "generate_workload.py"), str(workload.rows),
                        str(workload.columns), str(partial), "--shape", workload.shape],
                       check=True)
        partial.rename(path)
    return path


def pinned(cores):
    """The taskset prefix that keeps a run on the first `cores` processors this process may use,
    empty when it may use no more than those (or `cores` is 0: all of them)."""
    allowed = sorted(os.sched_getaffinity(0))
    if cores <= 0 or len(allowed) <= cores:
        return []
    return ["taskset", "-c", ",".join(str(c) for c in allowed[:cores])]


def cores_label(args):
    return "%d cores" % (args.cores if args.cores > 0 else len(os.sched_getaffinity(0)))


def tools_for(args, source, out_folder, with_peer):
    stem = source.stem
    tavrel_output = source.with_name(stem + "_已过滤.xlsx")
    floor_output = out_folder / (stem + "_floor.xlsx")
    peer_output = out_folder / (stem + "_exceljs.xlsx")
    tools = [
        ("tavrel", [args.tavrel, "--sheet", "1", "--column", args.column, "--min-size",
                    str(args.min_size), str(source)], tavrel_output),
        ("floor", [args.floor, str(source), str(floor_output)], floor_output),
    ]
    if not args.no_one_core:
        tools += [(name + ONE_CORE, pinned(1) + argv, output)
                  for name, argv, output in tools]
    for name, extra in MODE_RUNS:
        folder = out_folder / name
        tools.append((name, tools[0][1][:-1] + extra + ["--output-dir", str(folder), str(source)],
                      folder / tavrel_output.name))
    if with_peer:
        tools.append(("exceljs", ["node", "--max-old-space-size=%d" % PEER_HEAP_MB,
                                  str(HERE / "exceljs_filter.js"), str(source), str(peer_output),
                                  "1", args.column, str(args.min_size)], peer_output))
    many = pinned(args.cores)
    return [(name, argv if name.endswith(ONE_CORE) else many + argv, output)
            for name, argv, output in tools]


def level6_size(args, workbook, out_folder):
    """The size of the same content deflated by the floor (zlib level 6), or None."""
    if not workbook.exists():
        return None
    repacked = out_folder / (workbook.stem + "_level6.xlsx")
    done = subprocess.run([args.floor, str(workbook), str(repacked)], stderr=subprocess.DEVNULL)
    return repacked.stat().st_size if done.returncode == 0 else None


PHASE_LINE = re.compile(r"^(.+?)\s+([0-9.]+) s\b(.*?)(?:\[RSS (\d+) MB, peak (\d+) MB\])?$")
SCAN_NOTE = re.compile(r"\((\d+) bytes of sheet XML, ([0-9.]+) s of processor time\)")


def phase_times(args, source, one_core=False):
    """The phase timer's steps of one call as [(step, seconds, note, peak MB)], each the median
    of --phase-repeat calls, so that one disturbed call does not decide; empty when a call
    failed. Pinned to one core like the tools' one-core runs when asked."""
    pin = pinned(1) if one_core else pinned(args.cores)
    calls = []
    for _ in range(args.phase_repeat):
        done = subprocess.run(pin + [args.phase_timer, str(source), args.column,
                                     str(args.min_size)],
                              capture_output=True, text=True, timeout=3600)
        if done.returncode != 0:
            return []
        steps = []
        for line in done.stdout.splitlines():
            found = PHASE_LINE.match(line.strip())
            if found:
                peak = int(found.group(5)) if found.group(5) else None
                steps.append((found.group(1), float(found.group(2)), found.group(3).strip(),
                              peak))
        calls.append(steps)
    if not calls or any(len(c) != len(calls[0]) for c in calls):
        return calls[0] if calls else []
    merged = []
    for i, (step, _, note, _) in enumerate(calls[0]):
        seconds = statistics.median(c[i][1] for c in calls)
        peaks = [c[i][3] for c in calls if c[i][3] is not None]
        scans = [SCAN_NOTE.search(c[i][2]) for c in calls]
        if all(scans):
            note = "(%s bytes of sheet XML, %.4f s of processor time)" % (
                scans[0].group(1), statistics.median(float(m.group(2)) for m in scans))
        merged.append((step, seconds, note, max(peaks) if peaks else None))
    return merged


def describe_phases(phases, rows, sheet_bytes):
    parts = []
    for step, seconds, note, _ in phases:
        text = "%s %.3f s" % (step, seconds)
        scan = SCAN_NOTE.search(note)
        if step == "count rows" and seconds > 0:
            text += " (%.2f GB/s of sheet XML)" % (sheet_bytes / seconds / 1e9)
        elif step == "sheet scan" and scan and seconds > 0:
            # the count's scan alone, without the shared strings read beside it
            gigabytes, processor = int(scan.group(1)) / 1e9, float(scan.group(2))
            text += " (%.2f GB/s; %.2f GB/s of processor time)" % (
                gigabytes / seconds, gigabytes / processor if processor > 0 else float("nan"))
        elif step == "walk":
            text += " (%.2f µs/row)" % (seconds / rows * 1e6)
        parts.append(text)
    peaks = [(step, peak) for step, _, _, peak in phases if peak is not None]
    if peaks:
        parts.append("peak RSS " + ", ".join("%d MB after %s" % (peak, step)
                                            for step, peak in peaks
                                            if step in ("count rows", "walk", "save")))
    return ", ".join(parts)


def median_of(outcomes, field):
    values = [getattr(o, field) for o in outcomes if o.ok]
    return statistics.median(values) if values else None


def describe(outcomes):
    good = [o for o in outcomes if o.ok]
    if not good:
        o = outcomes[0]
        return "failed: %s after %.1f s, peak %.0f MB" % (o.detail, o.seconds, o.rss_kb / 1024)
    return "%8.2f s %8.0f MB" % (median_of(outcomes, "seconds"),
                                 median_of(outcomes, "rss_kb") / 1024)


def format_load(load):
    return "%.2f %.2f %.2f" % load


class SizeResult:
    """Everything measured on one workload."""

    def __init__(self, workload, runs, outputs, level6_bytes, phases, sheet_bytes):
        self.workload, self.runs, self.outputs = workload, runs, outputs
        self.level6_bytes, self.sheet_bytes = level6_bytes, sheet_bytes
        self.phases = phases  # {cores: steps}, empty without the phase timer
        self.size, self.rows = workload.label(), workload.rows

    def wall(self, tool):
        return median_of(self.runs[tool], "seconds") if tool in self.runs else None

    def time_ratio(self, numerator, denominator):
        a, b = self.wall(numerator), self.wall(denominator)
        return a / b if a and b else None

    def failed(self):
        return not all(o.ok for name, outcomes in self.runs.items() if name != "exceljs"
                       for o in outcomes)


def measure(args, workload, folder, out_folder):
    source = ensure_workload(workload, folder)
    # the peer is slow: it runs on the bench's own shape only
    tools = tools_for(args, source, out_folder, not args.no_peer and workload.shape == "bench")
    runs = {name: [] for name, _, _ in tools}
    size = workload.label()
    peer_rounds = 1 if workload.size == "1m" else args.peer_repeat
    for round_number in range(args.repeat):
        for name, argv, _ in tools:
            if name == "exceljs" and round_number >= peer_rounds:
                continue
            outcome = run_measured(argv, args.peer_timeout if name == "exceljs" else 3600)
            runs[name].append(outcome)
            print("  %-17s %-13s run %d: %s" % (size, name, round_number + 1,
                                               describe([outcome])), flush=True)
    outputs = {name: (out.stat().st_size if out.exists() else None) for name, _, out in tools}
    phases = {}
    if args.phase_timer:
        phases[cores_label(args)] = phase_times(args, source)
        if not args.no_one_core:
            phases["1 core"] = phase_times(args, source, one_core=True)
    with zipfile.ZipFile(source) as archive:
        sheet_bytes = archive.getinfo("xl/worksheets/sheet1.xml").file_size
    return SizeResult(workload, runs, outputs, level6_size(args, tools[0][2], out_folder), phases,
                      sheet_bytes)


def print_table(results):
    header = "%-18s %-13s %10s %8s %10s %12s" % ("rows", "tool", "wall (s)", "µs/row",
                                                 "peak RSS", "output")
    print(header)
    print("-" * len(header))
    for r in results:
        for name, outcomes in r.runs.items():
            wall = median_of(outcomes, "seconds")
            if wall is None:
                print("%-18s %-13s %s" % (r.size, name, describe(outcomes)))
                continue
            print("%-18s %-13s %10.2f %8.2f %7.0f MB %9.2f MB" % (
                r.size, name, wall, wall / r.rows * 1e6, median_of(outcomes, "rss_kb") / 1024,
                (r.outputs.get(name) or 0) / 1e6))


def ratio_text(value, digits=2):
    return "%.*f" % (digits, value) if value else "n/a"


def print_ratios(args, results):
    print("ratios (medians):")
    many = cores_label(args)
    for r in results:
        parts = ["tavrel/floor %s on %s" % (ratio_text(r.time_ratio("tavrel", "floor")), many)]
        if "tavrel" + ONE_CORE in r.runs:
            parts[0] += ", %s on 1 core" % ratio_text(
                r.time_ratio("tavrel" + ONE_CORE, "floor" + ONE_CORE))
        if r.outputs.get("tavrel") and r.level6_bytes:
            parts.append("output / level 6 of the same content %.3f"
                         % (r.outputs["tavrel"] / r.level6_bytes))
        for name, _ in MODE_RUNS:
            if name in r.runs:
                parts.append("%s/tavrel %s" % (name, ratio_text(r.time_ratio(name, "tavrel"))))
        if "exceljs" in r.runs:
            parts.append("exceljs/tavrel %s" % ratio_text(r.time_ratio("exceljs", "tavrel"), 1))
        print("  %-17s %s" % (r.size, "; ".join(parts)))
    by_workload = {(r.workload.size, r.workload.shape): r for r in results}
    for shape in SHAPES:
        if (("100k", shape) not in by_workload or ("1m", shape) not in by_workload):
            continue
        small, large = by_workload[("100k", shape)], by_workload[("1m", shape)]
        parts = []
        for tool, where in (("tavrel", many), ("tavrel" + ONE_CORE, "1 core")):
            if small.wall(tool) and large.wall(tool):
                per_row = (large.wall(tool) / large.rows) / (small.wall(tool) / small.rows)
                parts.append("%.2f on %s" % (per_row, where))
        print("  time per row, 1m against 100k%s: %s"
              % ("" if shape == "bench" else " (%s)" % shape, ", ".join(parts or ["n/a"])))
    for cores in (many, "1 core"):
        phased = [r for r in results if cores in r.phases]
        if not phased:
            continue
        print()
        print("phases of a tavrel call, medians of %d (bench/phase_timer, %s):"
              % (args.phase_repeat, cores))
        for r in phased:
            print("  %-17s %s" % (r.size, describe_phases(r.phases[cores], r.rows, r.sheet_bytes)
                                 or "the phase timer failed"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tavrel", required=True, help="the tavrel-filter executable")
    parser.add_argument("--floor", required=True, help="the tavrel_zlib_floor executable")
    parser.add_argument("--phase-timer", help="the tavrel_phase_timer executable")
    parser.add_argument("--phase-repeat", type=int, default=3,
                        help="calls of the phase timer per workbook, of which the medians count")
    parser.add_argument("--sizes", default="10k,100k,1m")
    parser.add_argument("--shapes", default=",".join(SHAPES),
                        help="the workloads' shapes, each at every size (generate_workload.py)")
    parser.add_argument("--repeat", type=int, default=5, help="runs of Tavrel and the floor")
    parser.add_argument("--cores", type=int, default=2,
                        help="processors for the runs not pinned to one (0: all the machine's)")
    parser.add_argument("--no-one-core", action="store_true",
                        help="skip the runs pinned to one core (the first the bench may use)")
    parser.add_argument("--peer-repeat", type=int, default=3,
                        help="runs of exceljs (once on 1m, where it is expected to fail)")
    parser.add_argument("--peer-timeout", type=float, default=900)
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--column", default="A")
    parser.add_argument("--min-size", type=float, default=10)
    parser.add_argument("--work", default=str(HERE.parent / "build" / "bench"))
    args = parser.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        parser.error("needs GNU time in %s (Debian package time, installed by scripts/setup.sh)"
                     % GNU_TIME)

    folder = Path(args.work)
    out_folder = folder / "out"
    out_folder.mkdir(parents=True, exist_ok=True)
    sizes = [s.strip().lower() for s in args.sizes.split(",") if s.strip()]
    for s in sizes:
        if s not in WORKLOADS:
            parser.error("unknown size %s (known: %s)" % (s, ", ".join(WORKLOADS)))
    shapes = [s.strip().lower() for s in args.shapes.split(",") if s.strip()]
    for s in shapes:
        if s not in SHAPES:
            parser.error("unknown shape %s (known: %s)" % (s, ", ".join(SHAPES)))
    load_at_start = os.getloadavg()
    print("load average at start: %s; %d CPUs, runs on %s (and 1)"
          % (format_load(load_at_start), os.cpu_count(), cores_label(args)), flush=True)

    results = [measure(args, Workload(size, shape), folder, out_folder)
               for size in sizes for shape in shapes]

    print()
    print("load average (1, 5, 15 min): %s at start, %s at end"
          % (format_load(load_at_start), format_load(os.getloadavg())))
    print()
    print_table(results)
    print()
    print_ratios(args, results)
    failed = [r.size for r in results if r.failed()]
    if failed:
        print("Tavrel or the floor failed on: %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
