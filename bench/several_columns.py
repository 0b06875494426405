#!/usr/bin/env python3
"""What several columns in one pass cost against one column, on a bench workbook.

    several_columns.py --tavrel PATH [--size 100k] [--repeat 5] [--work DIR]

Each round runs, one after the other so that a noisy neighbour spreads over all of them:
column A alone; columns A to E in one pass (--column A:E); A to E as five separate calls, one
column each (what it took before the lists); and both passes again as --dry-run. It prints the
medians, the ratios to column A alone and the load average at start and end.
"""

import argparse
import os
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_bench import WORKLOADS, ensure_workload, run_measured  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent


def variants(tavrel, source, output):
    one = [tavrel, "--column", "A", "--output-dir", str(output), str(source)]
    five = [tavrel, "--column", "A:E", "--output-dir", str(output), str(source)]
    return [
        ("column A", [one]),
        ("columns A:E, one pass", [five]),
        ("columns A..E, five calls", [[tavrel, "--column", c, "--output-dir", str(output),
                                       str(source)] for c in "ABCDE"]),
        ("column A, --dry-run", [one + ["--dry-run"]]),
        ("columns A:E, --dry-run", [five + ["--dry-run"]]),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tavrel", required=True)
    parser.add_argument("--size", default="100k", choices=sorted(WORKLOADS))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--work", default=str(ROOT / "build" / "bench"))
    args = parser.parse_args()

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    source = ensure_workload(args.size, work)
    start_load = os.getloadavg()
    times = {}
    with tempfile.TemporaryDirectory(dir=work) as output:
        runs = variants(args.tavrel, source, Path(output))
        for _ in range(args.repeat):
            for name, calls in runs:
                seconds = 0.0
                for argv in calls:
                    outcome = run_measured(argv, timeout=3600)
                    if not outcome.ok:
                        sys.exit("%s failed: %s" % (name, outcome.detail))
                    seconds += outcome.seconds
                times.setdefault(name, []).append(seconds)
    end_load = os.getloadavg()

    print("%s rows, %d rounds, medians:" % (args.size, args.repeat))
    base = statistics.median(times["column A"])
    for name, _ in runs:
        median = statistics.median(times[name])
        print("  %-26s %7.2f s  %5.2f x column A" % (name, median, median / base))
    print("load average %.2f %.2f %.2f at start, %.2f %.2f %.2f at end" %
          (*start_load, *end_load))


if __name__ == "__main__":
    main()
