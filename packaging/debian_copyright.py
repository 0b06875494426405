"""Writes the Debian package's copyright file in the machine-readable format from LICENSE, so
that the licence text lives in one place.

    debian_copyright.py LICENSE OUT YEAR"""
import sys

license_path, out_path, year = sys.argv[1:4]
with open(license_path, encoding="utf-8") as f:
    lines = f.read().strip("\n").split("\n")
# the licence's own heading and copyright line are said by the fields above its text
body = [line for line in lines[1:] if not line.startswith("Copyright")]
while body and not body[0].strip():
    body.pop(0)
text = "\n".join(" " + line if line.strip() else " ." for line in body)
with open(out_path, "w", encoding="utf-8") as f:
    f.write("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: Tavrel\n\n"
            "Files: *\n"
            f"Copyright: {year} The Tavrel authors\n"
            "License: Expat\n"
            f"{text}\n")
