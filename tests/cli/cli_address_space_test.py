"""The 32-bit CLI sizes its memory budget by the address space it runs in: under
qemu-i386-static with 2 GB (32-bit Windows) a workbook declaring more than fits is refused
before anything is inflated, while with 4 GB (a large-address-aware program on 64-bit Windows)
the same declaration is within the budget. The workbook only claims the bytes: one entry of a
little over a megabyte of stored Deflate blocks declares CLAIM bytes, so where the budget lets
it through it ends as a damaged entry as soon as its data falls short."""

import json
import os
import random
import struct
import subprocess
import sys
import unittest
import zipfile

from cli_harness import SKIPPED, TempDir, xlsx_writer

# between the budgets of 2 and 3 GB of address space (engine/src/platform/memory_budget.cpp)
CLAIM = 1800 << 20
BLOB = "xl/media/blob.bin"


def claiming_workbook(path):
    sheet = xlsx_writer.Sheet("Sheet1")
    sheet.set("A1", xlsx_writer.Rich([xlsx_writer.Run("kept", 12)]))
    xlsx_writer.write_workbook(path, [sheet])
    # a Deflate claim may reach 1032 times the compressed size; random bytes stay their size
    data = random.Random(14).randbytes(CLAIM // 1000)
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED, compresslevel=0) as archive:
        archive.writestr(BLOB, data)
    with open(path, "r+b") as f:
        raw = bytearray(f.read())
        name = BLOB.encode()
        local = raw.find(b"PK\x03\x04")
        while raw[local + 30:local + 30 + len(name)] != name:
            local = raw.find(b"PK\x03\x04", local + 4)
        struct.pack_into("<I", raw, local + 22, CLAIM)
        central = raw.find(b"PK\x01\x02")
        while raw[central + 46:central + 46 + len(name)] != name:
            central = raw.find(b"PK\x01\x02", central + 4)
        struct.pack_into("<I", raw, central + 24, CLAIM)
        f.seek(0)
        f.write(raw)


class AddressSpaceTest(unittest.TestCase):
    def run_in(self, space, workbook):
        reserve = [] if space == "4G" else ["-R", space]
        completed = subprocess.run(
            [os.environ["TAVREL_EMULATOR"], *reserve, os.environ["TAVREL_FILTER_BINARY"],
             "--json", workbook], capture_output=True, timeout=240)
        return completed.returncode, json.loads(completed.stdout.decode().splitlines()[0])

    def test_the_budget_follows_the_address_space(self):
        temp = TempDir("tavrel-space-")
        try:
            workbook = temp.join("claim.xlsx")
            claiming_workbook(workbook)
            expected = {"2G": "over_memory_budget", "3G": "damaged_entry", "4G": "damaged_entry"}
            for space, reason in expected.items():
                with self.subTest(space=space):
                    status, report = self.run_in(space, workbook)
                    self.assertEqual(status, 1, report)
                    self.assertEqual(report["reason"], reason, report)
                    self.assertEqual(sorted(os.listdir(temp.path)), ["claim.xlsx"])
        finally:
            temp.cleanup()


if __name__ == "__main__":
    if not os.environ.get("TAVREL_EMULATOR") or not os.environ.get("TAVREL_FILTER_BINARY"):
        print("skipped: only for a cross build run under its emulator")
        sys.exit(SKIPPED)
    result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
