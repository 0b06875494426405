"""Opens encrypted workbooks in LibreOffice through its Python-UNO bridge, each with its
password given as a load property, and prints, one JSON line per workbook, whether it opened
and the texts of column A of its first sheet. Run with the system's python3 (python3-uno).

usage: uno_open_encrypted.py PROFILE_DIR PASSWORD_FILE WORKBOOK...
(the password file holds one password per line, one for each workbook, in order)"""

import json
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(profile):
    pipe = "tavrel_uno_%d" % os.getpid()
    soffice = subprocess.Popen(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
         "--nologo", "--nodefault", f"--accept=pipe,name={pipe};urp;"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", uno.getComponentContext())
    for _ in range(120):
        try:
            context = resolver.resolve(
                f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
            desktop = context.ServiceManager.createInstanceWithContext(
                "com.sun.star.frame.Desktop", context)
            return soffice, desktop
        except Exception:  # not listening yet
            time.sleep(0.5)
    soffice.kill()
    raise SystemExit("LibreOffice did not start")


def column_a(document):
    sheet = document.Sheets.getByIndex(0)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    rows = cursor.RangeAddress.EndRow + 1
    return [sheet.getCellByPosition(0, row).String for row in range(rows)]


def main():
    profile, password_file, *books = sys.argv[1:]
    with open(password_file, encoding="utf-8") as f:
        passwords = f.read().split("\n")
    soffice, desktop = connect(profile)
    try:
        for book, password in zip(books, passwords):
            url = uno.systemPathToFileUrl(os.path.abspath(book))
            try:
                document = desktop.loadComponentFromURL(
                    url, "_blank", 0, (prop("Hidden", True), prop("Password", password)))
            except Exception as error:  # a refusal
                print(json.dumps({"book": book, "opened": False, "error": str(error)}))
                continue
            if document is None:
                print(json.dumps({"book": book, "opened": False}))
                continue
            print(json.dumps({"book": book, "opened": True, "column_a": column_a(document)}),
                  flush=True)
            document.close(True)
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        soffice.wait(timeout=60)


main()
