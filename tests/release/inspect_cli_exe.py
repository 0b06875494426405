#!/usr/bin/env python3
"""Checks a tavrel-filter.exe from its PE headers, read back with pefile: the machine, a console
program importing system DLLs only, a manifest asking for the UTF-8 code page, and a complete
version record naming the file as shipped.

    inspect_cli_exe.py EXE {x86_64|i686} FILE_NAME
Exit status 0 when every check holds."""
import os
import re
import sys

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll",
               "ole32.dll"}
MACHINES = {"x86_64": "IMAGE_FILE_MACHINE_AMD64", "i686": "IMAGE_FILE_MACHINE_I386"}
MANIFEST_PARTS = ['<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">'
                  'UTF-8</activeCodePage>', 'level="asInvoker"', 'name="Tavrel.Filter"']
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]


def project_version():
    with open(os.path.join(ROOT, "resources", "version.h"), encoding="utf-8") as file:
        return re.search(r'#define TAVREL_VERSION_TEXT "([^"]+)"', file.read()).group(1)


def manifests(pe):
    found = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found.append(pe.get_data(data.OffsetToData, data.Size).decode("utf-8"))
    return found


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def inspect(path, arch, file_name, check):
    """Runs every check through `check(condition, what)`."""
    name = os.path.basename(path)
    version = project_version()
    pe = pefile.PE(path)
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE[MACHINES[arch]],
          "%s: machine %s" % (name, arch))
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"],
          "%s: console subsystem" % name)
    if arch == "i686":
        check(pe.FILE_HEADER.Characteristics & 0x0020 != 0, "%s: large-address-aware" % name)
    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    check(set(imports) <= SYSTEM_DLLS,
          "%s: imports only system DLLs (%s)" % (name, ", ".join(imports)))
    found = manifests(pe)
    check(len(found) == 1, "%s: one manifest" % name)
    for part in MANIFEST_PARTS:
        check(bool(found) and part in found[0], "%s: manifest holds %s" % (name, part))
    strings = version_strings(pe)
    expected = {"CompanyName": "The Tavrel authors", "FileVersion": version,
                "InternalName": "tavrel-filter", "OriginalFilename": file_name,
                "ProductName": "Tavrel", "ProductVersion": version}
    check(all(strings.get(k) == v for k, v in expected.items()),
          "%s: version strings %s" % (name, strings))
    check(bool(strings.get("FileDescription")) and "Tavrel" in strings.get("LegalCopyright", ""),
          "%s: a description and a copyright" % name)
    major, minor, patch, build = (int(part) for part in version.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    check(fixed is not None and (fixed.FileVersionMS, fixed.FileVersionLS) ==
          (major << 16 | minor, patch << 16 | build), "%s: file version %s" % (name, version))


def main():
    path, arch, file_name = sys.argv[1:4]
    failures = []

    def check(condition, what):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            failures.append(what)

    inspect(path, arch, file_name, check)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
