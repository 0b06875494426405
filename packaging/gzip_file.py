"""Compresses a file the way Debian wants documentation compressed: gzip at level 9, with no
name or time in the header, so that the same input always gives the same bytes.

    gzip_file.py IN OUT"""
import gzip
import sys

with open(sys.argv[1], "rb") as source:
    data = source.read()
with open(sys.argv[2], "wb") as target:
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=target, mtime=0) as out:
        out.write(data)
