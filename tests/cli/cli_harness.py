"""Shared helpers of the tavrel-filter tests: running the CLI, temporary folders, the
workbook tools of tools/, and LibreOffice with a private profile."""

import hashlib
import json
import os
import posixpath
import pty
import re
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
    if "input" not in kwargs:
        # never the terminal of whoever runs the tests: an encrypted input would ask on it
        kwargs.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run([CLI, *args], timeout=timeout, **kwargs)


def run_on_terminal(args):
    """Runs tavrel-filter with stderr on a pseudo-terminal and stdout discarded; returns the
    CompletedProcess and the bytes drawn on the terminal."""
    controller, terminal = pty.openpty()
    try:
        completed = run_cli(args, stderr=terminal, stdout=subprocess.DEVNULL)
        os.close(terminal)
        terminal = None
        drawn = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal side is closed
                break
            if not chunk:
                break
            drawn += chunk
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(controller)
    return completed, drawn


def json_lines(completed):
    return [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]


def filtered(path):
    return path[: -len(".xlsx")] + FILTERED_SUFFIX


def sha256(path):
    with open(path, "rb") as f:
        return sha256_of(f.read())


def sha256_of(data):
    return hashlib.sha256(data).hexdigest()


def large_workbook(path, rows):
    """A workbook of `rows` rich-text cells in column A, written quickly: long enough to filter
    that a signal can reach the CLI mid-save."""
    items = "".join(f'<si><r><rPr><sz val="12"/></rPr><t>keep {i}</t></r>'
                    f'<r><rPr><sz val="4"/></rPr><t>drop {i}</t></r></si>' for i in range(5000))
    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r % 5000}</v></c></row>'
                    for r in range(1, rows + 1))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
            'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.'
            'openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>',
        "_rels/.rels":
            f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
            f'relationships"><Relationship Id="r1" Type="{rel}/officeDocument" '
            f'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets><sheet name="S" sheetId="1" '
            f'r:id="r1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
            f'relationships"><Relationship Id="r1" Type="{rel}/worksheet" '
            f'Target="worksheets/sheet1.xml"/><Relationship Id="r2" Type="{rel}/sharedStrings" '
            f'Target="sharedStrings.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": f'<worksheet xmlns="{main}"><sheetData>{cells}'
                                    f'</sheetData></worksheet>',
        "xl/sharedStrings.xml": f'<sst xmlns="{main}">{items}</sst>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for name, text in parts.items():
            archive.writestr(name, text)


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
        return self.convert_all([source], target_format, out_dir, timeout)[source]

    def convert_all(self, sources, target_format, out_dir, timeout=600):
        """Converts every source in one start of LibreOffice (their names must differ);
        returns {source: converted path or None}."""
        if not sources:
            return {}
        os.makedirs(out_dir, exist_ok=True)
        try:
            subprocess.run(
                [self.binary, f"-env:UserInstallation=file://{self.profile}", "--headless",
                 "--norestore", "--convert-to", target_format, "--outdir", out_dir, *sources],
                capture_output=True, timeout=timeout, check=False)
        except subprocess.TimeoutExpired:
            pass
        extension = target_format.split(":", 1)[0]
        converted = {}
        for source in sources:
            stem = os.path.splitext(os.path.basename(source))[0]
            path = os.path.join(out_dir, f"{stem}.{extension}")
            converted[source] = path if os.path.isfile(path) else None
        return converted


# CSV in UTF-8 (character set 76), comma-separated, double quotes
CSV_UTF8 = "csv:Text - txt - csv (StarCalc):44,34,76"


def _attributes(element_text):
    """Attributes of one start tag, by local name; tolerant of damaged XML around it."""
    return {m.group(1): m.group(2)
            for m in re.finditer(r'(?:[\w.-]+:)?([\w.-]+)\s*=\s*"([^"]*)"', element_text)}


def _relationships(xml, base_part):
    """(type suffix, id, part name) of each internal relationship in a relationships part."""
    found = []
    for tag in re.findall(r"<(?:\w+:)?Relationship\b[^>]*>", xml):
        attributes = _attributes(tag)
        target = attributes.get("Target", "")
        if attributes.get("TargetMode") == "External" or not target:
            continue
        if target.startswith("/"):
            part = target[1:]
        else:
            part = posixpath.normpath(posixpath.join(posixpath.dirname(base_part), target))
        found.append((attributes.get("Type", "").rsplit("/", 1)[-1], attributes.get("Id"), part))
    return found


def rewritten_parts(source, sheet=1):
    """The parts a filter of `sheet` may rewrite: content types, both relationship parts, the
    workbook, its styles, shared strings and calculation chain, and the chosen worksheet.
    Read with regular expressions, so that a damaged part still yields what it can."""
    parts = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
             "xl/styles.xml", "xl/sharedStrings.xml", "xl/calcChain.xml"}
    with zipfile.ZipFile(source) as archive:
        members = {part_key(info.filename): info for info in archive.infolist()}

        def read(name):
            try:
                return archive.read(members[part_key(name)]).decode("utf-8", "replace")
            except (KeyError, zipfile.BadZipFile, OSError, ValueError, RuntimeError):
                return ""

        workbooks = [part for kind, _, part in _relationships(read("_rels/.rels"), "")
                     if kind == "officeDocument"] or ["xl/workbook.xml"]
        for workbook in workbooks:
            folder, name = posixpath.split(workbook)
            rels = posixpath.join(folder, "_rels", name + ".rels")
            parts.update({workbook, rels})
            targets = _relationships(read(rels), workbook)
            parts.update(part for kind, _, part in targets
                         if kind in ("styles", "sharedStrings", "calcChain"))
            by_id = {rel_id: part for _, rel_id, part in targets}
            sheets = re.findall(r"<(?:\w+:)?sheet\b[^>]*>", read(workbook))
            if 1 <= sheet <= len(sheets):
                rel_id = _attributes(sheets[sheet - 1]).get("id")
                if rel_id in by_id:
                    parts.add(by_id[rel_id])
    return parts


def part_key(name):
    """A part name as the package means it: ZIP names written with backslashes or a leading
    slash name the same part, and part names compare without regard to case."""
    return name.replace("\\", "/").lstrip("/").lower()


def untouched_part_faults(source, output, sheet=1):
    """What breaks the promise that every part the filter does not rewrite is copied as it
    was: parts missing from the output or changed, and parts that came from nowhere."""
    source_entries = {part_key(n): (n, data) for n, data in zip_entries(source).items()}
    output_entries = {part_key(n): data for n, data in zip_entries(output).items()}
    rewritten = {part_key(n) for n in rewritten_parts(source, sheet)}
    faults = []
    for key, (name, data) in source_entries.items():
        if key in rewritten:
            continue
        if key not in output_entries:
            faults.append(f"{name}: missing from the output")
        elif output_entries[key] != data:
            faults.append(f"{name}: bytes differ")
    for key in output_entries.keys() - source_entries.keys() - rewritten:
        faults.append(f"{key}: not in the source")
    return faults
