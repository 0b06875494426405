#!/usr/bin/env python3
"""Runs Tavrel, the zlib floor and the exceljs peer on the same workbooks and prints medians.

    run_bench.py --tavrel PATH --floor PATH [--sizes 10k,100k,1m] [--repeat N] ...

Workbooks are generated once into the work folder (deterministic, see generate_workload.py).
Each repetition runs the tools one after the other, so that a noisy neighbour spreads over all
of them; wall time is measured around the process, peak RSS is the child's own (wait4).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
WORKLOADS = {  # name: (rows, columns)
    "10k": (10_000, 8),
    "100k": (100_000, 8),
    "1m": (1_000_000, 4),
}
PEER_HEAP_MB = 4096  # node's default-sized heap on a large machine


class Outcome:
    def __init__(self, ok, seconds, rss_kb, detail=""):
        self.ok, self.seconds, self.rss_kb, self.detail = ok, seconds, rss_kb, detail


def run_measured(argv, timeout):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            process.kill()
            pid, status, usage = os.wait4(process.pid, 0)
            return Outcome(False, time.perf_counter() - start, usage.ru_maxrss, "timed out")
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace").strip().splitlines()
    process.stderr.close()
    if process.returncode != 0:
        last = error[-1] if error else ""
        return Outcome(False, seconds, usage.ru_maxrss, "exit %d %s" % (process.returncode, last[:80]))
    return Outcome(True, seconds, usage.ru_maxrss)


def ensure_workload(name, folder):
    rows, columns = WORKLOADS[name]
    path = folder / ("w%s.xlsx" % name)
    if not path.exists():
        print("generating %s (%d rows x %d columns) ..." % (path, rows, columns), flush=True)
        partial = path.with_suffix(".partial")
        subprocess.run([sys.executable, str(HERE / "generate_workload.py"), str(rows),
                        str(columns), str(partial)], check=True)
        partial.rename(path)
    return path


def tools_for(args, source, out_folder):
    stem = source.stem
    tavrel_output = source.with_name(stem + "_已过滤.xlsx")
    floor_output = out_folder / (stem + "_floor.xlsx")
    peer_output = out_folder / (stem + "_exceljs.xlsx")
    tools = [
        ("tavrel", [args.tavrel, "--sheet", "1", "--column", args.column, "--min-size",
                    str(args.min_size), str(source)], tavrel_output),
        ("floor", [args.floor, str(source), str(floor_output)], floor_output),
    ]
    if not args.no_peer:
        tools.append(("exceljs", ["node", "--max-old-space-size=%d" % PEER_HEAP_MB,
                                  str(HERE / "exceljs_filter.js"), str(source), str(peer_output),
                                  "1", args.column, str(args.min_size)], peer_output))
    return tools


def median_of(outcomes, field):
    values = [getattr(o, field) for o in outcomes if o.ok]
    return statistics.median(values) if values else None


def describe(outcomes):
    good = [o for o in outcomes if o.ok]
    if not good:
        o = outcomes[0]
        return "failed: %s after %.1f s, peak %.0f MB" % (o.detail, o.seconds, o.rss_kb / 1024)
    return "%8.2f s %8.0f MB" % (median_of(outcomes, "seconds"), median_of(outcomes, "rss_kb") / 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tavrel", required=True, help="the tavrel-filter executable")
    parser.add_argument("--floor", required=True, help="the tavrel_zlib_floor executable")
    parser.add_argument("--sizes", default="10k,100k,1m")
    parser.add_argument("--repeat", type=int, default=5, help="runs of Tavrel and the floor")
    parser.add_argument("--peer-repeat", type=int, default=3,
                        help="runs of exceljs (once on 1m, where it is expected to fail)")
    parser.add_argument("--peer-timeout", type=float, default=900)
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--column", default="A")
    parser.add_argument("--min-size", type=float, default=10)
    parser.add_argument("--work", default=str(HERE.parent / "build" / "bench"))
    args = parser.parse_args()

    folder = Path(args.work)
    out_folder = folder / "out"
    out_folder.mkdir(parents=True, exist_ok=True)
    sizes = [s.strip().lower() for s in args.sizes.split(",") if s.strip()]
    for s in sizes:
        if s not in WORKLOADS:
            parser.error("unknown size %s (known: %s)" % (s, ", ".join(WORKLOADS)))
    print("load average before: %.2f %.2f %.2f; %d CPUs" % (os.getloadavg() + (os.cpu_count(),)),
          flush=True)

    results = {}
    for size in sizes:
        source = ensure_workload(size, folder)
        tools = tools_for(args, source, out_folder)
        runs = {name: [] for name, _, _ in tools}
        for round_number in range(args.repeat):
            for name, argv, _ in tools:
                peer_rounds = 1 if size == "1m" else args.peer_repeat
                if name == "exceljs" and round_number >= peer_rounds:
                    continue
                timeout = args.peer_timeout if name == "exceljs" else 3600
                outcome = run_measured(argv, timeout)
                runs[name].append(outcome)
                print("  %-5s %-8s run %d: %s" % (size, name, round_number + 1,
                                                  describe([outcome])), flush=True)
        sizes_out = {name: (out.stat().st_size if out.exists() else None) for name, _, out in tools}
        results[size] = (runs, sizes_out, source.stat().st_size)

    print()
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    print()
    header = "%-6s %-9s %10s %10s %12s" % ("rows", "tool", "wall (s)", "peak RSS", "output")
    print(header)
    print("-" * len(header))
    for size, (runs, sizes_out, source_bytes) in results.items():
        for name, outcomes in runs.items():
            wall = median_of(outcomes, "seconds")
            rss = median_of(outcomes, "rss_kb")
            out_bytes = sizes_out.get(name)
            if wall is None:
                print("%-6s %-9s %s" % (size, name, describe(outcomes)))
                continue
            print("%-6s %-9s %10.2f %7.0f MB %9.2f MB" % (
                size, name, wall, rss / 1024, (out_bytes or 0) / 1e6))
    print()
    print("ratios (medians):")
    per_row = {}
    for size, (runs, sizes_out, _) in results.items():
        tavrel = median_of(runs["tavrel"], "seconds")
        floor = median_of(runs["floor"], "seconds")
        parts = []
        if tavrel and floor:
            parts.append("tavrel/floor time %.2f" % (tavrel / floor))
        if "exceljs" in runs:
            peer = median_of(runs["exceljs"], "seconds")
            parts.append("exceljs/tavrel time %s" % ("%.1f" % (peer / tavrel) if peer and tavrel
                                                     else "n/a (exceljs failed)"))
        if sizes_out.get("tavrel") and sizes_out.get("floor"):
            parts.append("tavrel/floor output %.3f" % (sizes_out["tavrel"] / sizes_out["floor"]))
        if tavrel:
            per_row[size] = tavrel / WORKLOADS[size][0]
        print("  %-5s %s" % (size, "; ".join(parts)))
    if "100k" in per_row and "1m" in per_row:
        print("  time per row, 1m against 100k: %.2f" % (per_row["1m"] / per_row["100k"]))
    failed = [size for size, (runs, _, _) in results.items()
              if not all(o.ok for o in runs["tavrel"] + runs["floor"])]
    if failed:
        print("Tavrel or the floor failed on: %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
