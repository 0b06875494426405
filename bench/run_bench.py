#!/usr/bin/env python3
"""Runs Tavrel, the zlib floor and the exceljs peer on the same workbooks and prints medians.

    run_bench.py --tavrel PATH --floor PATH [--phase-timer PATH] [--i686 PATH]
                 [--sizes 10k,100k,1m,1mx16] [--shapes bench,excel-cjk,wps,libreoffice,inline]
                 [--cpus 9,10] ...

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
(and as often pinned to one core), and each step's median counts. The 1mx16 workload (1m rows
of 16 columns) is there for memory: Tavrel alone runs on it, and the i686 build under
qemu-i386-static -R 2G on the bench's shape of it (bench/i686_limits.py). At the end each
workload's targets (bench/targets.py) are judged, and all of them summed up in one table.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

import i686_limits
import targets
from targets import ONE_CORE, WIDE

HERE = Path(__file__).resolve().parent
WORKLOADS = {  # name: (rows, columns)
    "10k": (10_000, 8),
    "100k": (100_000, 8),
    "1m": (1_000_000, 4),
    WIDE: (1_000_000, 16),
}
EARLIER_NAMES = ["10k", "100k", "1m"]  # sizes whose files keep the names of earlier rounds
MEMORY_ONLY = [WIDE]  # sizes on which Tavrel alone runs, for its memory
# workloads the generator cannot write, and why
NOT_GENERATED = {(WIDE, "inline"): "its sheet passes the 2 GiB a ZIP entry holds without ZIP64"}
PEER_HEAP_MB = 4096  # node's default-sized heap on a large machine
GNU_TIME = "/usr/bin/time"  # Debian package time
I686_SPACE = "2G"  # the address space of the shipped 32-bit Tavrel.exe on 32-bit Windows
SHAPES = ["bench", "excel-cjk", "wps", "libreoffice", "inline"]  # generate_workload.py --shape
# Tavrel in other modes, each run beside the default in every round and compared with it:
# (name, extra arguments)
MODE_RUNS = [("as-shown", ["--as-shown"])]


class Outcome:
    def __init__(self, ok, seconds, rss_kb, system=None, user=None, detail=""):
        self.ok, self.seconds, self.rss_kb, self.detail = ok, seconds, rss_kb, detail
        self.system, self.user = system, user  # processor seconds, in the kernel and out


def run_measured(argv, timeout):
    """Wall time around the process; peak RSS and system and user time as GNU time reports
    them. A child forked from this Python would count Python's own pages (about 13 MB) in its
    peak; GNU time's are few."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as usage_file:
        start = time.perf_counter()
        process = subprocess.Popen([GNU_TIME, "-q", "-f", "%M %S %U", "-o", usage_file.name]
                                   + argv,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            _, error = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return Outcome(False, time.perf_counter() - start, 0, detail="timed out")
        seconds = time.perf_counter() - start
        # the last line: GNU time puts a note on a signal before it
        rss, system, user = usage_file.read().strip().splitlines()[-1].split()
        usage = int(rss), float(system), float(user)
    if process.returncode != 0:
        lines = error.decode(errors="replace").strip().splitlines()
        last = lines[-1] if lines else ""
        return Outcome(False, seconds, *usage,
                       detail="exit %d %s" % (process.returncode, last[:80]))
    return Outcome(True, seconds, *usage)


class Workload:
    """A size of WORKLOADS in one of SHAPES; the bench's own shape keeps its earlier name and file,
    so that earlier numbers compare."""

    def __init__(self, size, shape):
        self.size, self.shape = size, shape
        self.rows, self.columns = WORKLOADS[size]
        self.memory_only = size in MEMORY_ONLY

    def label(self):
        return self.size if self.shape == "bench" else "%s %s" % (self.size, self.shape)

    def file_name(self):
        # the wide workbook of the bench's shape is bench/i686_limits.py's, generated once
        stem = self.size if self.size in EARLIER_NAMES else "%dx%d" % (self.rows, self.columns)
        return "w%s.xlsx" % (stem if self.shape == "bench" else stem + "-" + self.shape)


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


def pin_to(cpus, parser):
    """Keeps this process and every run it starts on `cpus` ("9,10"), so that a shared machine's
    quieter processors can be chosen; the runs on one core take the first of them."""
    chosen = [int(c) for c in cpus.split(",") if c.strip()]
    allowed = os.sched_getaffinity(0)
    if not chosen or any(c not in allowed for c in chosen):
        parser.error("--cpus %s: choose among the processors %s" % (cpus, sorted(allowed)))
    os.sched_setaffinity(0, chosen)


def pinned(cores):
    """The taskset prefix that keeps a run on the first `cores` processors this process may use,
    empty when it may use no more than those (or `cores` is 0: all of them)."""
    allowed = sorted(os.sched_getaffinity(0))
    if cores <= 0 or len(allowed) <= cores:
        return []
    return ["taskset", "-c", ",".join(str(c) for c in allowed[:cores])]


def cores_label(args):
    return "%d cores" % (args.cores if args.cores > 0 else len(os.sched_getaffinity(0)))


def tools_for(args, source, out_folder, with_peer, memory_only=False):
    stem = source.stem
    tavrel_output = source.with_name(stem + "_已过滤.xlsx")
    floor_output = out_folder / (stem + "_floor.xlsx")
    peer_output = out_folder / (stem + "_exceljs.xlsx")
    tools = [
        ("tavrel", [args.tavrel, "--sheet", "1", "--column", args.column, "--min-size",
                    str(args.min_size), str(source)], tavrel_output),
    ]
    if memory_only:
        return [(name, pinned(args.cores) + argv, output) for name, argv, output in tools]
    tools.append(("floor", [args.floor, str(source), str(floor_output)], floor_output))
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

    def __init__(self, workload, runs, outputs, level6_bytes, phases, sheet_bytes, loads):
        self.workload, self.runs, self.outputs = workload, runs, outputs
        self.level6_bytes, self.sheet_bytes = level6_bytes, sheet_bytes
        self.phases = phases  # {cores: steps}, empty without the phase timer
        self.size, self.rows = workload.label(), workload.rows
        self.load_at_start, self.load_at_end = loads

    def median(self, tool, field):
        return median_of(self.runs[tool], field) if tool in self.runs else None

    def wall(self, tool):
        return self.median(tool, "seconds")

    def phase_seconds(self, cores, step):
        """The median time of a step of the phase timer's calls on `cores`, or None."""
        for name, seconds, _, _ in self.phases.get(cores, []):
            if name == step:
                return seconds
        return None

    def time_ratio(self, numerator, denominator):
        a, b = self.wall(numerator), self.wall(denominator)
        return a / b if a and b else None

    def failed(self):
        return not all(o.ok for name, outcomes in self.runs.items() if name != "exceljs"
                       for o in outcomes)


def measure(args, workload, folder, out_folder):
    source = ensure_workload(workload, folder)
    load_at_start = format_load(os.getloadavg())
    # the peer is slow: it runs on the bench's own shape only
    tools = tools_for(args, source, out_folder, not args.no_peer and workload.shape == "bench",
                      workload.memory_only)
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
    if args.phase_timer and not workload.memory_only:
        phases[cores_label(args)] = phase_times(args, source)
        if not args.no_one_core:
            phases["1 core"] = phase_times(args, source, one_core=True)
    with zipfile.ZipFile(source) as archive:
        sheet_bytes = archive.getinfo("xl/worksheets/sheet1.xml").file_size
    level6 = None if workload.memory_only else level6_size(args, tools[0][2], out_folder)
    return SizeResult(workload, runs, outputs, level6, phases, sheet_bytes,
                      (load_at_start, format_load(os.getloadavg())))


class I686Outcome:
    """The i686 build on the wide workbook under qemu-i386-static in I686_SPACE: whether it saved
    the native build's bytes, and in short what it did (its result code when it refused)."""

    def __init__(self, run, verdict):
        self.same_bytes = verdict == "ok, same bytes"
        if self.same_bytes:
            what = "same bytes"
        elif verdict.startswith("ended with"):
            what = "refused, " + i686_limits.RESULT_NAMES[run.status]
        else:
            what = verdict[:40]
        self.detail = "%s, %.0f MB mapped" % (what, run.peak / 2**20)


def measure_i686(args, folder):
    """The i686 limit, as bench/i686_limits.py judges it: the same bytes as the native build, or
    a result code with nothing left behind (which does not meet the target)."""
    rows, columns = WORKLOADS[WIDE]
    source = i686_limits.ensure_workload(rows, columns, folder)
    runs_dir = Path(tempfile.mkdtemp(prefix="i686-", dir=folder))
    try:
        native = i686_limits.Run([args.tavrel], source, runs_dir / "native")
        print("  %-17s %-13s (under qemu, %s; minutes) ..." % (WIDE, "i686", I686_SPACE),
              flush=True)
        run = i686_limits.Run(pinned(args.cores) + i686_limits.emulated(args.i686, I686_SPACE),
                              source, runs_dir / I686_SPACE, sample=True)
    finally:
        shutil.rmtree(runs_dir, ignore_errors=True)
    verdict = run.verdict(native.digest)
    print("  %-17s %-13s %s in %.1f s, peak %.0f MB mapped"
          % (WIDE, "i686", verdict, run.seconds, run.peak / 2**20), flush=True)
    return I686Outcome(run, verdict)


def print_table(results):
    header = "%-18s %-13s %10s %8s %10s %8s %12s" % ("rows", "tool", "wall (s)", "µs/row",
                                                     "peak RSS", "sys (s)", "output")
    print(header)
    print("-" * len(header))
    for r in results:
        for name, outcomes in r.runs.items():
            wall = median_of(outcomes, "seconds")
            if wall is None:
                print("%-18s %-13s %s" % (r.size, name, describe(outcomes)))
                continue
            print("%-18s %-13s %10.2f %8.2f %7.0f MB %8.2f %9.2f MB" % (
                r.size, name, wall, wall / r.rows * 1e6, median_of(outcomes, "rss_kb") / 1024,
                median_of(outcomes, "system"), (r.outputs.get(name) or 0) / 1e6))


def ratio_text(value, digits=2):
    return "%.*f" % (digits, value) if value else "n/a"


def print_ratios(args, results):
    print("ratios (medians):")
    many = cores_label(args)
    for r in results:
        if r.workload.memory_only:
            continue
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
    parser.add_argument("--sizes", default="10k,100k,1m," + WIDE,
                        help="workloads: %s (%s: Tavrel alone, for its memory)"
                        % (", ".join(WORKLOADS), WIDE))
    parser.add_argument("--shapes", default=",".join(SHAPES),
                        help="the workloads' shapes, each at every size (generate_workload.py)")
    parser.add_argument("--repeat", type=int, default=5, help="runs of Tavrel and the floor")
    parser.add_argument("--cores", type=int, default=2,
                        help="processors for the runs not pinned to one (0: all the machine's)")
    parser.add_argument("--cpus", help="the processors to run on, e.g. 9,10 (the first alone "
                        "for the one-core runs); those this process may use unless told")
    parser.add_argument("--i686", help="the static i686 tavrel-filter, run under qemu on %s"
                        % WIDE)
    parser.add_argument("--no-i686", action="store_true", help="skip the i686 run")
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
    if args.cpus:
        pin_to(args.cpus, parser)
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
    print("load average at start: %s; %d CPUs, runs on %s (and 1) of processors %s"
          % (format_load(load_at_start), os.cpu_count(), cores_label(args),
             ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))), flush=True)

    results = []
    for size in sizes:
        for shape in shapes:
            if (size, shape) in NOT_GENERATED:
                print("  %s %s: not measured, %s" % (size, shape, NOT_GENERATED[(size, shape)]))
                continue
            results.append(measure(args, Workload(size, shape), folder, out_folder))
    i686 = None
    if args.i686 and not args.no_i686 and WIDE in sizes:
        i686 = measure_i686(args, folder)
    load_at_end = os.getloadavg()

    print()
    print("load average (1, 5, 15 min): %s at start, %s at end"
          % (format_load(load_at_start), format_load(load_at_end)))
    print()
    print_table(results)
    print()
    print_ratios(args, results)
    bench = targets.Bench(results, cores_label(args), i686)
    targets.print_workload_tables(results, bench)
    targets.print_summary(results, bench, shapes, format_load(load_at_start),
                          format_load(load_at_end))
    failed = [r.size for r in results if r.failed()]
    if failed:
        print("Tavrel or the floor failed on: %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
