"""The performance round's targets: what each one reads off the bench's measurements, its goal,
and whether a workload meets it. run_bench.py measures; this module only judges and prints.

Each target is judged on the workloads it is set for: the speed and size targets on every
workload the tools all ran on, the linear cost on 1m rows (against 100k of the same shape),
the wide workload's memory and the i686 limit on 1m rows of 16 columns. The summary gives each
target at the size it is set at (1m rows, or 1m x 16), or at the largest size measured below
that, named in the cell.
"""

ONE_CORE = " 1 core"  # suffix of the tools pinned to one core
WIDE = "1mx16"  # the workload of 16 columns filtered on one
I686_SHAPE = "bench"  # bench/i686_limits.py generates the bench's own shape
SUMMARY_SIZES = ["1m", "100k", "10k"]  # where a target set at 1m rows is looked for, in order


class Judged:
    """A target's outcome on one workload: the value (None when not measured), shown as text."""

    def __init__(self, target, value, text):
        self.target, self.value, self.text = target, value, text

    def verdict(self):
        if self.value is None:
            return "not measured"
        return "met" if self.target.meets(self.value) else "NOT MET"

    def mark(self):
        return {"met": "✓", "NOT MET": "✗"}.get(self.verdict(), "–")


class Target:
    """One target: `measure(result, bench)` gives its value on a workload or None; `goal` is a
    number (met at or below it) or True (met when the value is); `sizes` the workloads it is set
    for (None: every workload the tools all ran on)."""

    def __init__(self, name, measure, goal, unit="", digits=2, sizes=None, shapes=None):
        self.name, self.measure, self.unit, self.digits = name, measure, unit, digits
        self.goal, self.sizes, self.shapes = goal, sizes, shapes

    def applies(self, workload):
        if self.shapes and workload.shape not in self.shapes:
            return False
        if self.sizes is None:
            return not workload.memory_only
        return workload.size in self.sizes

    def meets(self, value):
        return value is True if isinstance(self.goal, bool) else value <= self.goal

    def format(self, value):
        if value is None:
            return "n/a"
        if isinstance(value, bool):
            return "yes" if value else "no"
        return "%.*f%s" % (self.digits, value, self.unit)

    def goal_text(self):
        return "same bytes" if isinstance(self.goal, bool) else "≤ " + self.format(self.goal)

    def summary_sizes(self):
        """Where the summary looks for this target, the size it is set at first."""
        return [s for s in SUMMARY_SIZES if self.sizes is None or s in self.sizes] or self.sizes

    def judge(self, result, bench):
        value = self.measure(result, bench)
        text = self.format(value)
        if isinstance(value, bool) and bench.i686:
            text = bench.i686.detail
        return Judged(self, value, text)


def time_per_cell_against_100k(tool):
    """Time per cell of 1m rows against 100k of the same shape: per cell, because the two have
    4 and 8 columns, so that per row the larger would look cheaper by half whatever it cost."""
    def measure(result, bench):
        small = bench.result("100k", result.workload.shape)
        if not small or not small.wall(tool) or not result.wall(tool):
            return None
        return (result.wall(tool) / cells(result)) / (small.wall(tool) / cells(small))
    return measure


def cells(result):
    return result.workload.rows * result.workload.columns


def walk_us_per_row(result, bench):
    seconds = result.phase_seconds(bench.many, "walk")
    return seconds / result.rows * 1e6 if seconds is not None else None


def peak_rss_mb(result, _bench):
    kb = result.median("tavrel", "rss_kb")
    return kb / 1024 if kb else None


def output_against_level6(result, _bench):
    output = result.outputs.get("tavrel")
    return output / result.level6_bytes if output and result.level6_bytes else None


def i686_same_bytes(_result, bench):
    return bench.i686.same_bytes if bench.i686 else None


TARGETS = [
    Target("time / zlib floor, 2 cores", lambda r, b: r.time_ratio("tavrel", "floor"), 0.3,
           digits=3),
    Target("time / zlib floor, 1 core",
           lambda r, b: r.time_ratio("tavrel" + ONE_CORE, "floor" + ONE_CORE), 0.5, digits=3),
    Target("walk, µs per row (phase timer, 2 cores)", walk_us_per_row, 0.5, digits=3),
    Target("system time, 1 core", lambda r, b: r.median("tavrel" + ONE_CORE, "system"), 0.2,
           " s"),
    # the 1m x 4 goal: a smaller workbook has to fit under it too
    Target("peak RSS, 2 cores (GNU time)", peak_rss_mb, 200, " MB", 0,
           sizes=["10k", "100k", "1m"]),
    Target("peak RSS, 1m × 16 filtered on one column", peak_rss_mb, 250, " MB", 0,
           sizes=[WIDE]),
    Target("output / zlib level 6, same content", output_against_level6, 1.0, digits=3),
    Target("time per cell, 1m × 4 / 100k × 8, 2 cores", time_per_cell_against_100k("tavrel"),
           1.2, sizes=["1m"]),
    Target("time per cell, 1m × 4 / 100k × 8, 1 core",
           time_per_cell_against_100k("tavrel" + ONE_CORE), 1.2, sizes=["1m"]),
    Target("i686, qemu -R 2G, 1m × 16: same bytes as x86_64", i686_same_bytes, True,
           sizes=[WIDE], shapes=[I686_SHAPE]),
]


class Bench:
    """What the targets read besides one workload's own result: the other workloads (for the
    time per row), the label of the runs on several cores and the i686 run, if any."""

    def __init__(self, results, many, i686):
        self.by_workload = {(r.workload.size, r.workload.shape): r for r in results}
        self.many, self.i686 = many, i686

    def result(self, size, shape):
        return self.by_workload.get((size, shape))


def print_workload_tables(results, bench):
    for r in results:
        judged = [t.judge(r, bench) for t in TARGETS if t.applies(r.workload)]
        if not judged:
            continue
        print()
        print("targets on %s (%d rows × %d columns; the goals are set at 1m rows), load average"
              " %s at start, %s at end:" % (r.size, r.workload.rows, r.workload.columns,
                                           r.load_at_start, r.load_at_end))
        width = max(len(j.target.name) for j in judged)
        value_width = max(len(j.text) for j in judged)
        for j in judged:
            print("  %-*s  %*s  goal %-12s %s" % (width, j.target.name, value_width, j.text,
                                                 j.target.goal_text(), j.verdict()))


def summary_cell(target, shape, bench):
    """The target on `shape` at the size it is set at, or the largest measured below it."""
    sizes = target.summary_sizes()
    for size in sizes:
        result = bench.result(size, shape)
        if result and target.applies(result.workload):
            judged = target.judge(result, bench)
            where = "" if size == sizes[0] else " (%s)" % size
            return "%s %s%s" % (judged.text, judged.mark(), where), judged
    return "–", None


def print_summary(results, bench, shapes, load_at_start, load_at_end):
    """Every target for every shape, as a Markdown table (for bench/RESULTS.md), and the count
    of targets met."""
    print()
    print("targets (load average %s at start, %s at end; runs on %s and 1 core):"
          % (load_at_start, load_at_end, bench.many))
    print()
    print("| target | goal | " + " | ".join(shapes) + " |")
    print("|---|---|" + "---|" * len(shapes))
    met = measured = 0
    for target in TARGETS:
        cells = []
        for shape in shapes:
            text, judged = summary_cell(target, shape, bench)
            cells.append(text)
            if judged and judged.value is not None:
                measured += 1
                met += judged.verdict() == "met"
        print("| %s | %s | %s |" % (target.name, target.goal_text(), " | ".join(cells)))
    print()
    print("%d of %d measured targets met" % (met, measured))
