#!/usr/bin/python3
"""Tests of the oracle itself: the generated workbooks are clean, a copy equal to its source
has no finding, and each deliberately broken copy gives the finding it should (and only
findings the source lacks). Needs python3-lxml and the schemas in ../shared; skips (77)
without the schemas."""

import os
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keeps the source tree clean
sys.path.insert(0, HERE)

import markup_compat  # noqa: E402
import oracle  # noqa: E402
import workbooks  # noqa: E402
from checks import package_findings  # noqa: E402
from lxml import etree  # noqa: E402
from package import Package  # noqa: E402

SKIPPED = 77
SHEET = "xl/worksheets/sheet1.xml"
STRINGS = "xl/sharedStrings.xml"


def _replace(old, new):
    def change(text):
        assert old in text, f"{old!r} is not in the part"
        return text.replace(old, new, 1)
    return change


# name, part, change of the part's text (None removes it), the check that must find it
PLANTED = [
    ("cell out of order", SHEET, _replace('<c r="A2" t="s"><v>3</v></c><c r="B2" t="s"><v>4</v>'
                                          "</c>", '<c r="B2" t="s"><v>4</v></c>'
                                          '<c r="A2" t="s"><v>3</v></c>'), "cell-order"),
    ("row out of order", SHEET, _replace('<row r="300"', '<row r="12"'), "row-order"),
    ("cell in the wrong row", SHEET, _replace('<c r="C3">', '<c r="C4">'), "cell-ref-row"),
    ("duplicate cell", SHEET, _replace('<c r="C2"><v>1</v></c>',
                                       '<c r="C2"><v>1</v></c><c r="C2"><v>1</v></c>'),
     "cell-duplicate"),
    ("shared-string index past the table", SHEET, _replace('<c r="A3" t="s"><v>4</v>',
                                                           '<c r="A3" t="s"><v>99</v>'),
     "string-index"),
    ("shared string that is no number", SHEET, _replace('<c r="A3" t="s"><v>4</v>',
                                                        '<c r="A3" t="s"><v>x</v>'), "cell-value"),
    ("changed header", SHEET, _replace('<c r="A1" t="s"><v>0</v>', '<c r="A1" t="s"><v>5</v>'),
     "table-header"),
    ("header in a table lower down", SHEET, _replace('<c r="B15" t="s"><v>7</v>',
                                                     '<c r="B15" t="s"><v>3</v>'), "table-header"),
    ("style past cellXfs", SHEET, _replace('<c r="A300" t="s" s="1">', '<c r="A300" t="s" s="7">'),
     "style-index"),
    ("overlapping merge", SHEET, _replace('<mergeCell ref="A40:B41"/>',
                                          '<mergeCell ref="A40:B41"/><mergeCell ref="B41:C42"/>'),
     "merge-overlap"),
    ("shared formula without master", SHEET, _replace('ref="A5:A7" si="0"', 'ref="A5:A7" si="3"'),
     "shared-formula-master"),
    ("calculation chain names a cell without formula", "xl/calcChain.xml",
     _replace('<c r="B23"/>', '<c r="C23"/>'), "calc-chain"),
    ("unknown r:id", SHEET, _replace('<hyperlink ref="A2" r:id="rId3"/>',
                                     '<hyperlink ref="A2" r:id="rId9"/>'), "unknown-relationship-id"),
    ("missing relationship target", "xl/tables/table2.xml", None, "missing-target"),
    ("untyped part", "[Content_Types].xml",
     _replace('<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.'
              'vmlDrawing"/>', ""), "untyped-part"),
    ("uniqueCount off", STRINGS, _replace('uniqueCount="20"', 'uniqueCount="21"'), "string-count"),
    ("edge white space not preserved", STRINGS,
     _replace('<t xml:space="preserve">&#9;lead tab</t>', "<t>&#9;lead tab</t>"), "text-space"),
    ("schema: unknown element", SHEET, _replace("<sheetData>", "<sheetData><bogus/>"), "schema"),
    ("schema: cell type outside its set", SHEET, _replace('<c r="A9" t="b">', '<c r="A9" t="q">'),
     "schema"),
    ("schema: content types out of order", "[Content_Types].xml",
     _replace('<Default Extension="rels"', '<Bad/><Default Extension="rels"'), "schema"),
    ("not well-formed", STRINGS, _replace("</sst>", "</sst"), "xml-malformed"),
]


def write_copy(path, parts, changes=None, duplicate=None, damage=None):
    """A package of `parts` with `changes` applied; `duplicate` adds a second entry of that
    name, `damage` flips a byte of that entry's stored data (so its CRC fails)."""
    parts = dict(parts)
    for name, change in (changes or {}).items():
        if change is None:
            del parts[name]
        else:
            parts[name] = change(parts[name])
    workbooks.write(path, parts)
    if duplicate:
        with zipfile.ZipFile(path, "a") as archive:
            archive.writestr(duplicate.upper(), "x")
    if damage:
        _flip_stored_byte(path, damage)


def _flip_stored_byte(path, name):
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo(name)
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        name_length = int.from_bytes(f.read(2), "little")
        extra_length = int.from_bytes(f.read(2), "little")
        at = info.header_offset + 30 + name_length + extra_length + info.compress_size // 2
        f.seek(at)
        byte = f.read(1)
        f.seek(at)
        f.write(bytes([byte[0] ^ 0x55]))


class OracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="tavrel-oracle-test-")
        cls.oracle = oracle.Oracle(SCHEMAS)
        cls.parts = workbooks.feature_parts()
        cls.source_path = os.path.join(cls.temp.name, "source.xlsx")
        workbooks.write(cls.source_path, cls.parts)
        cls.source = Package(cls.source_path)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def new_findings(self, name, **copy):
        path = os.path.join(self.temp.name, f"{name}.xlsx")
        write_copy(path, self.parts, **copy)
        found, _ = self.oracle.compare(self.source, Package(path))
        return found

    def test_generated_workbooks_are_clean(self):
        for name, make in workbooks.VARIANTS.items():
            with self.subTest(name):
                path = os.path.join(self.temp.name, name)
                workbooks.write(path, make())
                package = Package(path)
                self.assertEqual([str(f) for f in package_findings(package)], [])
                for key, data in package.parts.items():
                    if key.endswith(".xml") or key.endswith(".rels"):
                        found = self.oracle.schemas.validate(key, data)
                        self.assertEqual([str(f) for f in found], [], key)

    def test_a_copy_like_its_source_has_no_finding(self):
        self.assertEqual(self.new_findings("same"), [])

    def test_planted_faults_are_found(self):
        for name, part, change, check in PLANTED:
            with self.subTest(name):
                found = self.new_findings(name.replace(" ", "-").replace(":", ""),
                                          changes={part: change})
                self.assertIn(check, {f.check for f in found}, [str(f) for f in found])

    def test_a_cell_changed_outside_the_filtered_columns_is_found(self):
        """A change outside the filtered column of the first sheet, or on the other sheet, is
        the filter's fault; one in the column, or at the top-left cell of a merged range that
        reaches into it, is not."""
        cases = [
            ("column C", SHEET, _replace('<c r="C2"><v>1</v>', '<c r="C2"><v>9</v>'), ["C2"]),
            ("other sheet", "xl/worksheets/sheet2.xml",
             _replace('<c r="B2" t="s"><v>4</v>', '<c r="B2" t="s"><v>3</v>'), ["B2"]),
            ("cell added", SHEET, _replace('<c r="C3"><v>2</v></c>',
                                           '<c r="C3"><v>2</v></c><c r="D3"><v>2</v></c>'),
             ["D3"]),
            ("column A", SHEET, _replace('<c r="A2" t="s"><v>3</v>', '<c r="A2" t="s"><v>5</v>'),
             []),
            ("merged into column B", SHEET, _replace('<c r="A40" t="s"><v>17</v>',
                                                     '<c r="A40" t="s"><v>5</v>'), [], "B"),
            ("merged elsewhere", SHEET, _replace('<c r="A40" t="s"><v>17</v>',
                                                 '<c r="A40" t="s"><v>5</v>'), ["A40"], "C"),
        ]
        for name, part, change, refs, *column in cases:
            with self.subTest(name):
                path = os.path.join(self.temp.name, f"scope-{name.replace(' ', '-')}.xlsx")
                write_copy(path, self.parts, changes={part: change})
                found, _ = self.oracle.compare(self.source, Package(path),
                                               scope=("1", column[0] if column else "A"))
                self.assertEqual([f.where for f in found if f.check == "cell-changed-outside"],
                                 refs)

    def test_zip_faults_are_found(self):
        found = self.new_findings("duplicate", duplicate="xl/styles.xml")
        self.assertIn("zip-duplicate-name", {f.check for f in found})
        found = self.new_findings("damaged", damage="xl/styles.xml")
        self.assertIn("zip-damaged-entry", {f.check for f in found})

    def test_a_fault_the_source_has_already_is_not_the_copys(self):
        """Only findings the copy adds count, even where its rows have moved."""
        broken = {SHEET: _replace('<c r="A3" t="s"><v>4</v>', '<c r="A3" t="s"><v>99</v>')}
        source_path = os.path.join(self.temp.name, "broken-source.xlsx")
        write_copy(source_path, self.parts, changes=broken)
        copy_path = os.path.join(self.temp.name, "broken-copy.xlsx")
        write_copy(copy_path, self.parts, changes={
            SHEET: lambda t: broken[SHEET](t).replace('<row r="300"', '<row r="299"/><row r="300"')})
        found, _ = self.oracle.compare(Package(source_path), Package(copy_path))
        self.assertEqual([str(f) for f in found], [])

    def test_markup_compatibility(self):
        """Ignorable content goes, a Choice is taken only when its namespaces are understood,
        and what MustUnderstand names must be understood."""
        main = workbooks.MAIN
        text = (f'<worksheet xmlns="{main}" xmlns:mc="{markup_compat.MC_NS}" xmlns:u="urn:u" '
                f'xmlns:k="urn:known" mc:Ignorable="u"><u:extra/><sheetData u:attr="1">'
                '<mc:AlternateContent><mc:Choice Requires="u"><u:row/></mc:Choice>'
                '<mc:Fallback><row r="1"/></mc:Fallback></mc:AlternateContent>'
                '<mc:AlternateContent><mc:Choice Requires="k"><row r="2"/></mc:Choice>'
                "<mc:Fallback><row r='3'/></mc:Fallback></mc:AlternateContent>"
                '</sheetData></worksheet>')
        root = etree.fromstring(text)
        problems = markup_compat.process(root, {main, "urn:known"})
        self.assertEqual(problems, [])
        self.assertEqual(etree.tostring(root).decode().count("urn:u\""), 1)  # declaration only
        self.assertEqual([r.get("r") for r in root.iter(f"{{{main}}}row")], ["1", "2"])
        self.assertEqual(root.attrib, {})
        must = etree.fromstring(f'<a xmlns:mc="{markup_compat.MC_NS}" xmlns:u="urn:u" '
                                'mc:MustUnderstand="u"/>')
        self.assertEqual(len(markup_compat.process(must, set())), 1)


SCHEMAS = os.environ.get("TAVREL_SCHEMAS_DIR", oracle.DEFAULT_SCHEMAS)

if __name__ == "__main__":
    if not os.path.isfile(os.path.join(SCHEMAS, "sml.xsd")):
        print(f"skipped: no schemas in {SCHEMAS}")
        sys.exit(SKIPPED)
    unittest.main()
