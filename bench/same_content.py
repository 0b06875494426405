#!/usr/bin/env python3
"""Checks that two workbooks hold the same parts with the same uncompressed bytes.

    same_content.py A.xlsx B.xlsx

For optimisations of the writer: the compressed form may change, the content may not.
Exit status 0 when equal, 1 with the differing parts listed otherwise.
"""

import sys
import zipfile


def contents(path):
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, archive.read(info)) for info in archive.infolist()]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    first, second = contents(sys.argv[1]), contents(sys.argv[2])
    if [name for name, _ in first] != [name for name, _ in second]:
        print("the part lists differ")
        return 1
    differing = [name for (name, a), (_, b) in zip(first, second) if a != b]
    for name in differing:
        print("differs:", name)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
