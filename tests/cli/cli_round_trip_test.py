"""Every part a filtered copy writes anew means what its source meant, but for the change the
filter makes: read by Python's own XML parser (xml.dom.minidom, which owes nothing to the
engine), each equals its source as XML reads it (attribute values and texts normalised as XML
says, comments and processing instructions kept), once the intended change is taken out. Parts
the filter has no reason to change (the workbook, the package relationships, the styles) come
out byte for byte. Checked on small workbooks with whitespace and references in attribute
values and texts, and on every copy of the shared corpus."""

import concurrent.futures
import os
import shutil
import sys
import unittest
import xml.dom.minidom
from xml.etree import ElementTree
import zipfile

from cli_harness import (SKIPPED, TempDir, json_lines, part_key, require_cli, run_cli,
                         xlsx_writer)

CORPUS = os.path.join(os.environ.get("TAVREL_CORPUS_DIR", ""), "files")
WORKERS = 2
SHARED_STRINGS_TYPE = "/sharedStrings"
# parts no filter call changes: written back, they must be the very bytes of the source
NEVER_CHANGED = ("_rels/.rels", "xl/workbook.xml", "xl/styles.xml", "xl/calcChain.xml")
ADDED_CONTENT_TYPES = ("spreadsheetml.sharedStrings+xml", "spreadsheetml.styles+xml")


def _form(node):
    """A node as XML means it: element name, attributes (in no order), content with adjacent
    text and CDATA joined; comments and processing instructions as they are."""
    if node.nodeType == node.ELEMENT_NODE:
        return ("element", node.tagName, sorted(node.attributes.items()), _content(node))
    if node.nodeType == node.COMMENT_NODE:
        return ("comment", node.data)
    if node.nodeType == node.PROCESSING_INSTRUCTION_NODE:
        return ("pi", node.target, node.data)
    return ("other", node.nodeType)


def _content(node):
    content, text = [], None
    for child in node.childNodes:
        if child.nodeType in (child.TEXT_NODE, child.CDATA_SECTION_NODE):
            text = (text or "") + child.data
            continue
        if text is not None:
            content.append(("text", text))
            text = None
        content.append(_form(child))
    if text is not None:
        content.append(("text", text))
    return content


def infoset(data):
    """The document's top-level nodes in _form, or the parser's complaint."""
    try:
        document = xml.dom.minidom.parseString(data)
    except Exception as error:  # noqa: BLE001 (expat raises several kinds)
        return ("unreadable", str(error))
    return [_form(child) for child in document.childNodes
            if child.nodeType != child.DOCUMENT_TYPE_NODE]


def _root_items(form):
    elements = [node for node in form if node[0] == "element"]
    return elements[0][3] if elements else []


def without_intended_change(name, source_form, output_form):
    """Both forms with what the filter means to change taken out: in the content types, the
    Overrides it adds for the parts it creates or registers; in the workbook's relationships,
    where the shared strings' relationship leads, and one it adds; in the shared strings, the
    counts and the items it appends."""
    if name == "[content_types].xml":
        source_names = {dict(n[2]).get("PartName") for n in _root_items(source_form)
                        if n[0] == "element"}
        items = _root_items(output_form)
        while (items and items[-1][0] == "element" and items[-1][1].endswith("Override")
               and dict(items[-1][2]).get("PartName") not in source_names
               and dict(items[-1][2]).get("ContentType", "").endswith(ADDED_CONTENT_TYPES)):
            items.pop()
    elif name.endswith(".rels"):
        source_ids = {dict(n[2]).get("Id") for n in _root_items(source_form) if n[0] == "element"}
        items = _root_items(output_form)
        if (items and items[-1][0] == "element"
                and dict(items[-1][2]).get("Id") not in source_ids
                and dict(items[-1][2]).get("Type", "").endswith(SHARED_STRINGS_TYPE)):
            items.pop()
        for form in (source_form, output_form):
            items = _root_items(form)
            for i, node in enumerate(items):
                if node[0] == "element" and dict(node[2]).get("Type", "").endswith(
                        SHARED_STRINGS_TYPE):
                    attributes = [a for a in node[2] if a[0] != "Target"]
                    items[i] = (node[0], node[1], attributes, node[3])
    return source_form, output_form


def _tree_form(element):
    """An ElementTree element as XML means it (names with their namespaces)."""
    return (element.tag, sorted(element.attrib.items()), element.text or "",
            [(_tree_form(child), child.tail or "") for child in element])


def shared_strings_faults(source, output):
    """The source's items come first in the copy, each as it was; root attributes but the
    counts stay. Read with ElementTree, which reads a table of megabytes in good time."""
    def parts(data):
        parser = ElementTree.XMLParser(
            target=ElementTree.TreeBuilder(insert_comments=True, insert_pis=True))
        root = ElementTree.fromstring(data, parser)
        attributes = sorted((k, v) for k, v in root.attrib.items()
                            if k not in ("count", "uniqueCount"))
        items = [_tree_form(child) for child in root if str(child.tag).endswith("}si")]
        return root.tag, attributes, items
    try:
        source_name, source_attributes, source_items = parts(source)
    except ElementTree.ParseError:
        return []  # nothing to compare with
    try:
        output_name, output_attributes, output_items = parts(output)
    except ElementTree.ParseError as error:
        return [f"the copy is not XML: {error}"]
    faults = []
    if (source_name, source_attributes) != (output_name, output_attributes):
        faults.append("root element differs")
    changed = sum(a != b for a, b in zip(source_items, output_items))
    if len(output_items) < len(source_items) or changed:
        faults.append(f"{changed} of {len(source_items)} source items differ, "
                      f"{len(output_items)} items in the copy")
    return faults


def part_faults(source, output, rewritten_sheets):
    """Every part of `source` that the copy `output` holds with other bytes, and why that is
    wrong: a part that no call changes, or one whose meaning changed."""
    with zipfile.ZipFile(source) as s, zipfile.ZipFile(output) as o:
        before = {part_key(i.filename): s.read(i) for i in s.infolist()}
        after = {part_key(i.filename): o.read(i) for i in o.infolist()}
    faults = []
    for name, data in before.items():
        if name not in after or after[name] == data or name in rewritten_sheets:
            continue
        if name in NEVER_CHANGED:
            faults.append(f"{name}: rewritten, though nothing changes it")
            continue
        if name.endswith("sharedstrings.xml"):
            faults += [f"{name}: {fault}" for fault in shared_strings_faults(data, after[name])]
            continue
        source_form, output_form = infoset(data), infoset(after[name])
        if source_form[0] == "unreadable":
            continue  # nothing to compare with: damaged parts are others' business
        if output_form[0] == "unreadable":
            faults.append(f"{name}: the copy is not XML: {output_form[1]}")
        elif without_intended_change(name, source_form, output_form)[0] != output_form:
            faults.append(f"{name}: means something else than its source")
    return faults


def filter_copy(folder, source, *options):
    """Filters `source` in `folder`; returns the output path, or None when nothing was saved."""
    completed = run_cli(["--json", *options, source], timeout=120)
    lines = json_lines(completed)
    if len(lines) != 1 or lines[0]["result"] != 0:
        return None
    return lines[0]["output"]


def replace_parts(path, replacements):
    """Rewrites the package at `path` with some parts' bytes replaced."""
    with zipfile.ZipFile(path) as archive:
        parts = {info.filename: archive.read(info) for info in archive.infolist()}
    parts.update(replacements)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in parts.items():
            archive.writestr(name, data)


class RoundTripTest(unittest.TestCase):
    def setUp(self):
        self.temp = TempDir("tavrel-round-trip-")

    def tearDown(self):
        self.temp.cleanup()

    def test_whitespace_and_references_keep_their_meaning(self):
        source = self.temp.join("book.xlsx")
        sheet = xlsx_writer.Sheet("Data").set("A1", xlsx_writer.Rich([xlsx_writer.Run("k", 12)]))
        xlsx_writer.write_workbook(source, [sheet])
        with zipfile.ZipFile(source) as archive:
            parts = {name: archive.read(name).decode("utf-8") for name in archive.namelist()}
        odd = ('xmlns:t="urn:t" t:a="tab\there" t:b="lf\nthere" t:c="crlf\r\nthere" '
               't:d="refs&#9;&#10;&#13;&#13;&#10;kept" t:e="&lt;&amp;&quot;&apos;&gt;"')
        pi_and_comment = "<!-- a\r\ncomment --><?tavrel-test x\r\ny?>"
        text = " &#13; \r\n&#13;&#10; <![CDATA[cdata\r\n&#13;]]>"
        relationships = parts["xl/_rels/workbook.xml.rels"]
        relationships = relationships.replace("<Relationships ", f"<Relationships {odd} ", 1)
        relationships = relationships.replace("</Relationships>",
                                              f"{pi_and_comment}{text}</Relationships>")
        types = parts["[Content_Types].xml"]
        # without the shared strings' registration, so that the filter adds it
        start = types.index('<Override PartName="/xl/sharedStrings.xml"')
        types = types[:start] + types[types.index("/>", start) + 2:]
        types = types.replace("<Types ", f"<Types {odd} ", 1).replace(
            "</Types>", f"{pi_and_comment}{text}</Types>")
        workbook = parts["xl/workbook.xml"].replace(
            "</sheets>", '</sheets><definedNames><definedName name="n" comment="a\nb&#10;c">'
            "Data!$A$1&#13;</definedName></definedNames>")
        replace_parts(source, {"xl/_rels/workbook.xml.rels": relationships.encode("utf-8"),
                               "[Content_Types].xml": types.encode("utf-8"),
                               "xl/workbook.xml": workbook.encode("utf-8")})

        output = filter_copy(self.temp.path, source)
        self.assertIsNotNone(output)
        with zipfile.ZipFile(output) as archive:
            # the filter changed both (a retargeted relationship, an added registration)
            self.assertNotEqual(archive.read("xl/_rels/workbook.xml.rels"),
                                relationships.encode("utf-8"))
            self.assertIn(b"sharedStrings+xml", archive.read("[Content_Types].xml"))
            self.assertEqual(archive.read("xl/workbook.xml"), workbook.encode("utf-8"))
        self.assertEqual(part_faults(source, output, {"xl/worksheets/sheet1.xml"}), [])

    def test_every_corpus_copy_means_what_its_source_meant(self):
        if not os.path.isdir(CORPUS):
            self.skipTest(f"no corpus at {CORPUS}")
        names = sorted(os.listdir(CORPUS))

        def check(index_and_name):
            index, name = index_and_name
            folder = self.temp.join(str(index))
            os.makedirs(folder)
            source = shutil.copy(os.path.join(CORPUS, name), folder)
            # every sheet, three columns, so that as much as can be is rewritten; where some
            # sheet cannot be, the first alone
            output = (filter_copy(folder, source, "--sheet", "all", "--column", "A:C")
                      or filter_copy(folder, source))
            if output is None:
                return []
            sheets = rewritten_sheets(source, output)
            return [f"{name}: {fault}" for fault in part_faults(source, output, sheets)]

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            faults = [f for found in pool.map(check, enumerate(names)) for f in found]
        self.assertEqual(faults, [], "\n" + "\n".join(faults))


def rewritten_sheets(source, output):
    """The worksheet parts a copy rewrote (the filtered sheets), which have changes of their
    own that the worksheet tests check."""
    with zipfile.ZipFile(source) as s, zipfile.ZipFile(output) as o:
        after = {part_key(i.filename): o.read(i) for i in o.infolist()}
        return {part_key(i.filename) for i in s.infolist()
                if b"sheetData" in after.get(part_key(i.filename), b"")[:1 << 20]
                and after[part_key(i.filename)] != s.read(i)}


if __name__ == "__main__":
    require_cli()
    unittest.main()
