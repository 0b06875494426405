#!/usr/bin/env python3
"""The 32-bit engine on large workbooks, in the address spaces the shipped Tavrel.exe meets.

    i686_limits.py --i686 CLI --native CLI [--sizes 1000000x4,1000000x8] [--spaces 2G,3G,4G]

Each size is a workbook of the bench's shape (generate_workload.py ROWS COLUMNS), generated
once into the work folder. The native build filters it once for the reference; then the i686
build filters it under qemu-i386-static in each address space (-R 2G: 32-bit Windows, -R 3G:
/3GB, 4G: qemu's default, a large-address-aware exe on 64-bit Windows). A run passes when it
saves the same bytes as the native build, or when it ends with a result code and leaves no
file behind (no output, no temporary file). A signal or an exit status outside the result
codes is a crash.

The peak address space is the most the guest had mapped at once (readable, writable or
executable pages below 4 GiB of qemu's own maps, where qemu keeps the guest; sampled every
20 ms), so it leaves out reservations without access and may miss a peak shorter than that.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
QEMU = "qemu-i386-static"
GUEST_TOP = 1 << 32
SAMPLE_SECONDS = 0.02
RESULT_NAMES = ["FilterOk", "FilterOpenFailed", "FilterRowsFailed", "FilterBadColumn",
                "FilterNoSheetName", "FilterSaveFailed"]


def parse_size(text):
    rows, columns = text.lower().split("x")
    return int(rows), int(columns)


def ensure_workload(rows, columns, folder):
    path = folder / ("w%dx%d.xlsx" % (rows, columns))
    if not path.exists():
        print("generating %s ..." % path, flush=True)
        partial = path.with_suffix(".partial")
        subprocess.run([sys.executable, str(HERE / "generate_workload.py"), str(rows),
                        str(columns), str(partial)], check=True)
        partial.rename(path)
    return path


def guest_mapped_bytes(pid):
    total = 0
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            span, perms = line.split(None, 2)[:2]
            start, end = (int(x, 16) for x in span.split("-"))
            if start < GUEST_TOP and perms[:3] != "---":
                total += min(end, GUEST_TOP) - start
    return total


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Run:
    """One filter of a fresh copy of `source` in a folder of its own."""

    def __init__(self, argv, source, folder, sample=False):
        folder.mkdir(parents=True)
        copy = Path(shutil.copy(source, folder))
        start = time.perf_counter()
        process = subprocess.Popen([*argv, "--json", str(copy)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.peak = 0
        while sample and process.poll() is None:
            try:
                self.peak = max(self.peak, guest_mapped_bytes(process.pid))
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(SAMPLE_SECONDS)
        out, err = process.communicate()
        self.seconds = time.perf_counter() - start
        self.status = process.returncode
        self.stderr = err.decode(errors="replace").strip()
        lines = out.decode("utf-8", errors="replace").splitlines()
        self.line = json.loads(lines[0]) if lines else None
        self.left = sorted(p.name for p in folder.iterdir() if p != copy)
        self.output = copy.with_name(copy.stem + "_已过滤.xlsx")
        self.digest = sha256(self.output) if self.output.exists() else None
        self.source_kept = sha256(copy) == sha256(source)

    def verdict(self, reference):
        if self.status < 0 or self.status >= len(RESULT_NAMES) or not self.line:
            return "CRASH (status %d) %s" % (self.status, self.stderr[-200:])
        if not self.source_kept:
            return "SOURCE CHANGED"
        if self.status == 0:
            if self.digest != reference:
                return "OUTPUT DIFFERS from the native build"
            if self.left != [self.output.name]:
                return "stray files: %s" % self.left
            return "ok, same bytes"
        if self.left:
            return "%s but left %s" % (RESULT_NAMES[self.status], self.left)
        return "ended with %s, nothing left behind" % RESULT_NAMES[self.status]


def emulated(i686, space):
    """The command that runs the i686 build in `space` of address space (4G: qemu's default)."""
    reserve = [] if space.upper() == "4G" else ["-R", space]
    return [QEMU, *reserve, i686]


def is_failure(verdict):
    """A crash, a changed source, other bytes than the native build's or files left behind; a
    result code with nothing left is the engine refusing in time, which passes."""
    return verdict.startswith(("CRASH", "SOURCE", "OUTPUT", "stray")) or " but left " in verdict


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--i686", required=True, help="the static i686 tavrel-filter")
    parser.add_argument("--native", required=True, help="the native tavrel-filter")
    parser.add_argument("--sizes", default="1000000x4", help="ROWSxCOLUMNS, comma-separated")
    parser.add_argument("--spaces", default="2G,3G,4G", help="address spaces; 4G is the default")
    parser.add_argument("--work", default=str(HERE.parent / "build" / "bench"))
    args = parser.parse_args()

    folder = Path(args.work)
    folder.mkdir(parents=True, exist_ok=True)
    runs_dir = Path(tempfile.mkdtemp(prefix="i686-limits-", dir=folder))
    failures = 0
    try:
        for size in args.sizes.split(","):
            rows, columns = parse_size(size)
            source = ensure_workload(rows, columns, folder)
            with zipfile.ZipFile(source) as z:
                unzipped = sum(i.file_size for i in z.infolist())
            native = Run([args.native], source, runs_dir / ("%s-native" % size))
            print("%s: %.0f MB file, %.0f MB unzipped; native %s in %.1f s"
                  % (size, source.stat().st_size / 1e6, unzipped / 1e6,
                     RESULT_NAMES[native.status] if 0 <= native.status < 6 else native.status,
                     native.seconds), flush=True)
            for space in args.spaces.split(","):
                run = Run(emulated(args.i686, space), source,
                          runs_dir / ("%s-%s" % (size, space)), sample=True)
                verdict = run.verdict(native.digest)
                if is_failure(verdict):
                    failures += 1
                print("  %-3s %6.1f s  peak %5.0f MB  %s" % (space, run.seconds, run.peak / 2**20,
                                                            verdict), flush=True)
                shutil.rmtree(runs_dir / ("%s-%s" % (size, space)))
            shutil.rmtree(runs_dir / ("%s-native" % size))
    finally:
        shutil.rmtree(runs_dir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
