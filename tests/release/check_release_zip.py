#!/usr/bin/env python3
"""Checks the Windows release zip as a user receives it, and unpacks it for the run under wine.

    check_release_zip.py ZIP UNPACK_DIR [--forbid TEXT]...

- entries: one folder Tavrel-<version>/ holding, in this order, Tavrel.exe, tavrel-filter.exe,
  tavrel-filter-i686.exe, 使用说明.txt, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt, all
  with one time stamp;
- the texts: CR LF line ends, the guides name the version, the licence is MIT, the notices
  cover pugixml, libdeflate, nettle and the GCC and MinGW-w64 runtimes;
- Tavrel.exe passes tests/app/inspect_exe.py; tavrel-filter.exe (x86_64) and
  tavrel-filter-i686.exe pass inspect_cli_exe.py: console programs importing system DLLs only,
  with a UTF-8 manifest and a complete version record naming each as shipped;
- neither program holds any of the texts given with --forbid (the build folders).
Exit status 0 when every check holds.
"""
import argparse
import os
import re
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inspect_cli_exe  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NOTICE_SECTIONS = ["pugixml ", "libdeflate ", "nettle ", "GCC RUNTIME LIBRARY EXCEPTION",
                   "MinGW-w64 runtime", "mingw-w64-libraries/winpthreads/*"]

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def project_version():
    with open(os.path.join(ROOT, "resources", "version.h"), encoding="utf-8") as file:
        return re.search(r'#define TAVREL_VERSION_TEXT "([^"]+)"', file.read()).group(1)


def check_entries(archive, version):
    folder = "Tavrel-%s/" % version
    names = ["Tavrel.exe", "tavrel-filter.exe", "tavrel-filter-i686.exe", "使用说明.txt",
             "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]
    infos = archive.infolist()
    check([i.filename for i in infos] == [folder + n for n in names],
          "entries in order under %s (%s)" % (folder, [i.filename for i in infos]))
    check(len({i.date_time for i in infos}) == 1, "one time stamp on every entry")
    texts = {}
    for info in infos:
        data = archive.read(info)
        if info.filename.endswith(".txt"):
            texts[info.filename[len(folder):]] = data
            check(data.count(b"\n") == data.count(b"\r\n") > 0, info.filename + ": CR LF line ends")
    guide = texts.get("使用说明.txt", b"")
    check(guide.startswith(b"\xef\xbb\xbf") and version.encode() in guide,
          "使用说明.txt: UTF-8 with byte order mark, names the version")
    check(version.encode() in texts.get("README.txt", b""), "README.txt names the version")
    check(b"MIT License" in texts.get("LICENSE.txt", b""), "LICENSE.txt: the MIT licence")
    notices = texts.get("THIRD-PARTY-NOTICES.txt", b"").decode("utf-8", "replace")
    for section in NOTICE_SECTIONS:
        check(section in notices, "notices cover " + section.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("zip")
    parser.add_argument("unpack_dir")
    parser.add_argument("--forbid", action="append", default=[])
    args = parser.parse_args()
    version = project_version()

    with zipfile.ZipFile(args.zip) as archive:
        check(archive.testzip() is None, "every entry's CRC holds")
        check_entries(archive, version)
        archive.extractall(args.unpack_dir)
    folder = os.path.join(args.unpack_dir, "Tavrel-" + version)

    tavrel = os.path.join(folder, "Tavrel.exe")
    print("--- Tavrel.exe from the zip")
    status = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "app", "inspect_exe.py"),
                             tavrel]).returncode
    check(status == 0, "Tavrel.exe passes inspect_exe.py")
    for name, arch in (("tavrel-filter.exe", "x86_64"), ("tavrel-filter-i686.exe", "i686")):
        print("--- %s from the zip" % name)
        inspect_cli_exe.inspect(os.path.join(folder, name), arch, name, check)
    for name in ("Tavrel.exe", "tavrel-filter.exe", "tavrel-filter-i686.exe"):
        with open(os.path.join(folder, name), "rb") as file:
            image = file.read()
        for text in args.forbid:
            check(text.encode() not in image, "%s holds no %s" % (name, text))

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
