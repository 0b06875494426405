#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files put in and the time given: entries in the
order named, every entry stamped with that time, fixed attributes, no extra fields.

    make_zip.py --epoch SECONDS --folder NAME OUTPUT ENTRY=FILE [--text ENTRY=FILE] ...

ENTRY is the name inside NAME/ in the zip. Files given with --text are text for Windows
readers: their line ends become CR LF, and text that is not plain ASCII gets a UTF-8 byte
order mark so that older Notepad versions do not read it in the local code page.
"""
import argparse
import os
import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01, the first time a zip entry can hold
BYTE_ORDER_MARK = b"\xef\xbb\xbf"


def windows_text(data):
    data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    if not data.isascii() and not data.startswith(BYTE_ORDER_MARK):
        data = BYTE_ORDER_MARK + data
    return data


def entry(argument):
    name, sep, path = argument.partition("=")
    if not sep or not name or not path:
        raise argparse.ArgumentTypeError("expected ENTRY=FILE, got %r" % argument)
    return name, path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--epoch", type=int, required=True, help="seconds since 1970, UTC")
    parser.add_argument("--folder", required=True, help="the one top-level folder in the zip")
    parser.add_argument("output")
    parser.add_argument("binary", nargs="*", type=entry, default=[])
    parser.add_argument("--text", action="append", type=entry, default=[])
    args = parser.parse_args()

    stamp = time.gmtime(max(args.epoch, ZIP_EARLIEST))[:6]
    texts = {name for name, _ in args.text}
    # the order of the command line, binaries first, so that the listing reads as given
    entries = args.binary + args.text
    partial = args.output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, path in entries:
            with open(path, "rb") as file:
                data = file.read()
            if name in texts:
                data = windows_text(data)
            info = zipfile.ZipInfo(args.folder + "/" + name, date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below is read as such
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(partial, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
