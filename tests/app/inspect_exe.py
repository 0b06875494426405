#!/usr/bin/env python3
"""Checks the shipped 32-bit Tavrel.exe from its PE headers: machine, subsystem, address-space
flag, the exported exFilter, the imported DLLs and the resources (manifest, icon group,
version record, all in language 2052).

    inspect_exe.py Tavrel.exe        exit status 0 when every check holds
"""
import os
import re
import struct
import sys

import pefile

LANGUAGE = 2052
VERSION_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                              "version.h")
with open(VERSION_HEADER, encoding="utf-8") as header:
    VERSION = re.search(r'#define TAVREL_VERSION_TEXT "([^"]+)"', header.read()).group(1)
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "shell32.dll",
    "gdiplus.dll", "msvcrt.dll", "ole32.dll", "advapi32.dll",
}
MANIFEST_PARTS = [
    'name="Tavrel"', 'version="%s"' % VERSION, 'type="win32"', 'processorArchitecture="*"',
    'name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"',
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    'level="asInvoker"', 'uiAccess="false"', ">true</dpiAware>", ">PerMonitorV2</dpiAwareness>",
]

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def resources(pe):
    """(type, name, language) -> bytes for every resource."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = kind.id if kind.name is None else str(kind.name)
        for name in kind.directory.entries:
            name_key = name.id if name.name is None else str(name.name)
            for language in name.directory.entries:
                data = language.data.struct
                found[(kind_key, name_key, language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def main(path):
    pe = pefile.PE(path)
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], "machine i386")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "GUI subsystem")
    check(pe.FILE_HEADER.Characteristics & 0x0020 != 0, "large-address-aware")

    exports = [e.name.decode() for e in getattr(pe, "DIRECTORY_ENTRY_EXPORT", None).symbols] \
        if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    check(exports == ["exFilter"], "exports exactly exFilter (%s)" % exports)

    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    check(set(imports) <= SYSTEM_DLLS, "imports only system DLLs (%s)" % ", ".join(imports))

    found = resources(pe)
    languages = {key[2] for key in found}
    check(languages == {LANGUAGE}, "every resource in language 2052 (%s)" % sorted(languages))

    manifests = [data for (kind, _, _), data in found.items() if kind == pefile.RESOURCE_TYPE["RT_MANIFEST"]]
    check(len(manifests) == 1, "one manifest")
    manifest = manifests[0].decode("utf-8") if manifests else ""
    for part in MANIFEST_PARTS:
        check(part in manifest, "manifest holds " + part)

    group = found.get((pefile.RESOURCE_TYPE["RT_GROUP_ICON"], "AAAAA_APPICON", LANGUAGE))
    check(group is not None, "icon group AAAAA_APPICON")
    if group:
        _, _, count = struct.unpack_from("<HHH", group, 0)
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
        sizes = sorted(256 if e[0] == 0 else e[0] for e in entries)
        check(sizes == [16, 24, 32, 48, 256], "icon sizes 256, 48, 32, 24, 16 (%s)" % sizes)
        check(all(e[5] == 32 for e in entries), "every icon image 32-bit")

    versions = [data for (kind, _, _), data in found.items() if kind == pefile.RESOURCE_TYPE["RT_VERSION"]]
    check(len(versions) == 1, "one version record")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    check(table.LangID == b"040904E4" or table.LangID == b"040904e4",
                          "string table 040904E4 (%s)" % table.LangID.decode())
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
            if entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    check(var.entry.get(b"Translation") == "0x0804 0x04e4",
                          "translation 0x0804, 0x04E4 (%s)" % var.entry.get(b"Translation"))
    check(strings == {"FileVersion": VERSION, "ProductVersion": VERSION,
                      "InternalName": "Tavrel", "OriginalFilename": "Tavrel.exe"},
          "version strings (%s)" % strings)
    major, minor, patch, build = (int(part) for part in VERSION.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (major << 16 | minor, patch << 16 | build),
          "file version " + VERSION)
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (major << 16 | minor, patch << 16 | build),
          "product version " + VERSION)

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
