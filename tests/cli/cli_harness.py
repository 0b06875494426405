"""Shared helpers of the tavrel-filter tests: running the CLI, temporary folders, the
workbook tools of tools/, and LibreOffice with a private profile."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

import xlsx_reader  # noqa: E402,F401  (re-exported for the tests)
import xlsx_writer  # noqa: E402,F401

CLI = os.environ.get("TAVREL_FILTER", "")
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests
FILTERED_SUFFIX = "_已过滤.xlsx"
RESULT_NAMES = ["FilterOk", "FilterOpenFailed", "FilterRowsFailed", "FilterBadColumn",
                "FilterNoSheetName", "FilterSaveFailed"]


def require_cli():
    if not CLI or not os.path.isfile(CLI):
        sys.exit(f"TAVREL_FILTER does not name the tavrel-filter executable: {CLI!r}")


def run_cli(args, timeout=120, **kwargs):
    """Runs tavrel-filter with `args` (str or bytes each); returns the CompletedProcess. Both
    streams are captured unless the caller directs one."""
    if "stdout" not in kwargs and "stderr" not in kwargs:
        kwargs["capture_output"] = True
    return subprocess.run([CLI, *args], timeout=timeout, **kwargs)


def json_lines(completed):
    return [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]


def filtered(path):
    return path[: -len(".xlsx")] + FILTERED_SUFFIX


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class TempDir:
    def __init__(self, prefix="tavrel-cli-"):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def join(self, *names):
        return os.path.join(self.path, *names)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def zip_entries(path):
    """Every entry's name and uncompressed bytes."""
    with zipfile.ZipFile(path) as archive:
        return {info.filename: archive.read(info) for info in archive.infolist()}


class LibreOffice:
    """soffice --headless with a profile of its own, so that runs do not meet each other."""

    def __init__(self, profile_dir):
        self.binary = shutil.which("soffice") or shutil.which("libreoffice")
        self.profile = profile_dir

    def available(self):
        return self.binary is not None

    def convert(self, source, target_format, out_dir, timeout=180):
        """Converts `source`; returns the converted file's path, or None on failure."""
        os.makedirs(out_dir, exist_ok=True)
        try:
            subprocess.run(
                [self.binary, f"-env:UserInstallation=file://{self.profile}", "--headless",
                 "--norestore", "--convert-to", target_format, "--outdir", out_dir, source],
                capture_output=True, timeout=timeout, check=False)
        except subprocess.TimeoutExpired:
            return None
        extension = target_format.split(":", 1)[0]
        stem = os.path.splitext(os.path.basename(source))[0]
        converted = os.path.join(out_dir, f"{stem}.{extension}")
        return converted if os.path.isfile(converted) else None


# CSV in UTF-8 (character set 76), comma-separated, double quotes
CSV_UTF8 = "csv:Text - txt - csv (StarCalc):44,34,76"
