"""The checks Excel is known to repair a workbook on, over a whole package: every part typed,
every relationship's target present and every r:id known, then the workbook's worksheets with
their shared-string and style indexes, table headers and calculation chain."""

import collections
import hashlib
import posixpath

from lxml import etree

from cells import decode_escapes, parse_range, parse_ref, ref_of
from findings import Finding
from package import CONTENT_TYPES, CONTENT_TYPES_NS, part_key
from sheet_facts import relationship_uses, sheet_facts, white_space_faults


def package_findings(package):
    """Every finding of `package`."""
    findings = list(package.findings)
    if not package.parts:
        return findings
    findings += _content_type_faults(package)
    findings += _relationship_faults(package)
    workbook = package.workbook_part()
    if workbook is None or not package.has(workbook):
        findings.append(Finding("no-workbook", "", "", "no officeDocument part"))
        return findings
    findings += _workbook_faults(package, workbook)
    return findings


def _malformed(package, part):
    try:
        package.tree(part)
        return []
    except etree.XMLSyntaxError as error:
        return [Finding("xml-malformed", package.name_of(part), "", str(error))]


def _content_type_faults(package):
    findings = _malformed(package, CONTENT_TYPES)
    root = package.safe_tree(CONTENT_TYPES)
    if root is None:
        return findings + [Finding("untyped-part", CONTENT_TYPES, "", "no content types part")]
    seen = collections.Counter()
    for element in root:
        if element.tag == f"{{{CONTENT_TYPES_NS}}}Override":
            seen[("Override", part_key(element.get("PartName", "")))] += 1
        elif element.tag == f"{{{CONTENT_TYPES_NS}}}Default":
            seen[("Default", (element.get("Extension") or "").lower())] += 1
    for (kind, name), count in seen.items():
        if count > 1:
            findings.append(Finding("content-type-duplicate", CONTENT_TYPES, f"{kind} {name}",
                                    f"{count} {kind} elements for {name!r}"))
    for key, name in package.names.items():
        if key != part_key(CONTENT_TYPES) and package.content_type(name) is None:
            findings.append(Finding("untyped-part", name, "",
                                    "neither an Override nor a Default gives its content type"))
    return findings


def _relationship_faults(package):
    findings = []
    for key, name in package.names.items():
        folder, base = posixpath.split(name)
        if posixpath.basename(folder) != "_rels" or not base.lower().endswith(".rels"):
            continue
        source = posixpath.join(posixpath.dirname(folder), base[: -len(".rels")])
        findings += _malformed(package, name)
        ids = collections.Counter()
        for relationship in package.relationships(source):
            ids[relationship.id] += 1
            if not relationship.external and not package.has(relationship.part):
                findings.append(Finding(
                    "missing-target", name, relationship.id or "",
                    f"target {relationship.target!r} ({relationship.part}) is not in the package"))
        findings += [Finding("relationship-duplicate-id", name, rel_id,
                             f"{count} relationships with Id {rel_id!r}")
                     for rel_id, count in ids.items() if count > 1]
        if source and package.has(source) and source.lower().endswith(".xml"):
            findings += _unknown_relationship_ids(package, source, ids)
    return findings


def _unknown_relationship_ids(package, part, ids):
    """r:id attributes of a part (other than a worksheet, which its own check reads) that name
    no relationship of the part."""
    if package.content_type(part) and "worksheet" in package.content_type(part):
        return []
    root = package.safe_tree(part)
    if root is None:
        return []
    return [Finding("unknown-relationship-id", package.name_of(part), rel_id,
                    f"<{element}> names relationship {rel_id!r}, which the part does not have")
            for rel_id, element in relationship_uses(root).items() if rel_id not in ids]


class _Workbook:
    def __init__(self, package, part):
        self.package = package
        self.part = part
        self.entries = []  # (name, sheetId, part or None, is a worksheet) of every sheet
        root = package.safe_tree(part)
        by_id = {r.id: r for r in package.relationships(part)}
        if root is not None:
            for element in root.iter(f"{{{etree.QName(root).namespace}}}sheet"):
                rel_id = next((v for k, v in element.attrib.items() if k.endswith("}id")), None)
                relationship = by_id.get(rel_id)
                self.entries.append((element.get("name"), element.get("sheetId"),
                                     relationship.part if relationship else None,
                                     relationship is not None
                                     and relationship.has_type("worksheet")))
        self.sheets = [(name, sheet_id, part) for name, sheet_id, part, is_worksheet
                       in self.entries if is_worksheet]

    def first_related(self, suffix):
        found = [p for p in self.package.related(self.part, suffix) if self.package.has(p)]
        return found[0] if found else None


def all_sheets(package):
    """(name, sheetId, part or None, is a worksheet) of every sheet the workbook lists."""
    workbook = package.workbook_part()
    if workbook is None or not package.has(workbook):
        return []
    return _Workbook(package, workbook).entries


def worksheets_of(package):
    """(name, sheetId, part) of the workbook's worksheets whose part is present."""
    return [(name, sheet_id, part) for name, sheet_id, part, is_worksheet in all_sheets(package)
            if is_worksheet and package.has(part)]


def _workbook_faults(package, workbook_part):
    workbook = _Workbook(package, workbook_part)
    findings = _malformed(package, workbook_part)
    strings = _shared_strings(package, workbook.first_related("sharedStrings"))
    findings += strings.findings
    style_count = _cell_format_count(package, workbook.first_related("styles"))
    facts_by_sheet_id = {}
    string_uses = {}
    style_uses = {}
    for name, sheet_id, part in workbook.sheets:
        if not package.has(part):
            continue
        tables = _tables(package, part)
        header_rows = {t.header_row for t in tables if t.header_row}
        facts = sheet_facts(package.name_of(part), package.bytes_of(part), header_rows)
        facts_by_sheet_id[sheet_id] = facts
        findings += facts.findings
        known_ids = {r.id for r in package.relationships(part)}
        findings += [Finding("unknown-relationship-id", package.name_of(part), rel_id,
                             f"<{element}> names relationship {rel_id!r}, "
                             "which the sheet does not have")
                     for rel_id, element in facts.relationship_ids.items()
                     if rel_id not in known_ids]
        for index, ref in facts.string_indexes.items():
            string_uses.setdefault(index, f"{name}!{ref}")
        for index, place in facts.style_indexes.items():
            style_uses.setdefault(index, (package.name_of(part), place))
        for table in tables:
            findings += table.header_faults(facts, strings)
    if strings.items is not None:
        findings += [Finding("string-index", strings.part, f"index {index}",
                             f"{ref} refers to item {index} of {len(strings.items)}")
                     for index, ref in string_uses.items() if index >= len(strings.items)]
    elif string_uses:
        findings.append(Finding("string-index", "", "no table",
                                f"{next(iter(string_uses.values()))} refers to a shared string, "
                                "and the workbook has no table"))
    for index, (part, place) in style_uses.items():
        if not index.isdigit() or int(index) >= style_count:
            findings.append(Finding("style-index", part, f"style {index}",
                                    f"{place} uses style {index} of {style_count} in cellXfs"))
    findings += _calc_chain_faults(package, workbook.first_related("calcChain"), facts_by_sheet_id)
    return findings


class _SharedStrings:
    def __init__(self, part):
        self.part = part or ""
        self.items = None  # texts, once read
        self.findings = []


_strings_cache = {}


def _shared_strings(package, part):
    """The table's item texts and its own faults, cached by its bytes."""
    if part is None:
        return _SharedStrings(None)
    key = (part_key(part), hashlib.sha256(package.bytes_of(part)).digest())
    if key not in _strings_cache:
        if len(_strings_cache) > 8:
            _strings_cache.clear()
        _strings_cache[key] = _read_shared_strings(package, part)
    return _strings_cache[key]


def _read_shared_strings(package, part):
    strings = _SharedStrings(package.name_of(part))
    strings.findings = _malformed(package, part)
    root = package.safe_tree(part)
    if root is None:
        return strings
    ns = etree.QName(root).namespace
    tag_t, tag_si, tag_phonetic = f"{{{ns}}}t", f"{{{ns}}}si", f"{{{ns}}}rPh"
    strings.items = []
    for index, item in enumerate(root.iterchildren(tag_si)):
        strings.items.append("".join(
            t.text or "" for t in item.iter(tag_t)
            if t.getparent().tag != tag_phonetic))
        strings.findings += white_space_faults(strings.part, f"item {index}", item, tag_t)
    unique, count = root.get("uniqueCount"), root.get("count")
    if unique is not None and (not unique.isdigit() or int(unique) != len(strings.items)):
        strings.findings.append(Finding("string-count", strings.part, "uniqueCount",
                                        f"uniqueCount {unique} with {len(strings.items)} items"))
    if (count is not None and unique is not None and unique.isdigit()
            and (not count.isdigit() or int(count) < int(unique))):
        strings.findings.append(Finding("string-count", strings.part, "count",
                                        f"count {count} below uniqueCount {unique}"))
    return strings


def _cell_format_count(package, part):
    root = package.safe_tree(part) if part else None
    if root is None:
        return 0
    cell_xfs = root.find(f"{{{etree.QName(root).namespace}}}cellXfs")
    return 0 if cell_xfs is None else sum(1 for c in cell_xfs if isinstance(c.tag, str))


class _Table:
    def __init__(self, part, ref, header_rows, columns):
        self.part = part
        self.area = parse_range(ref)
        self.ref = ref
        self.columns = columns
        self.header_row = self.area[0][1] if self.area and header_rows > 0 else None

    def header_faults(self, facts, strings):
        if self.area is None:
            return [Finding("table-ref", self.part, "", f"table range {self.ref!r} is not one")]
        (first_column, _), (last_column, _) = self.area
        if len(self.columns) != last_column - first_column + 1:
            return [Finding("table-columns", self.part, "",
                            f"{len(self.columns)} columns named for range {self.ref}")]
        if self.header_row is None:
            return []
        findings = []
        for offset, name in enumerate(self.columns):
            ref = ref_of(first_column + offset, self.header_row)
            text = _cell_text(facts.header_cells.get(ref), strings)
            if text is None or decode_escapes(text) != decode_escapes(name):
                findings.append(Finding(
                    "table-header", self.part, ref,
                    f"header cell {ref} holds {text!r}; the table names the column {name!r}"))
        return findings


def _cell_text(cell, strings):
    """What a header cell shows as text; None for a shared string the table lacks."""
    if cell is None:
        return ""
    cell_type, value, inline = cell
    if cell_type == "s":
        if strings.items is None or value is None or not value.strip().isdigit():
            return None
        index = int(value)
        return strings.items[index] if index < len(strings.items) else None
    if cell_type == "inlineStr":
        return inline or ""
    return value or ""


def _tables(package, sheet_part):
    tables = []
    for part in package.related(sheet_part, "table"):
        root = package.safe_tree(part)
        if root is None:
            continue
        ns = etree.QName(root).namespace
        columns = [c.get("name", "") for c in root.iter(f"{{{ns}}}tableColumn")]
        header_rows = root.get("headerRowCount", "1")
        tables.append(_Table(package.name_of(part), root.get("ref"),
                             int(header_rows) if header_rows.isdigit() else 1, columns))
    return tables


def _calc_chain_faults(package, part, facts_by_sheet_id):
    root = package.safe_tree(part) if part else None
    if root is None:
        return _malformed(package, part) if part else []
    findings = []
    sheet_id = None
    for entry in root.iterchildren(f"{{{etree.QName(root).namespace}}}c"):
        sheet_id = entry.get("i", sheet_id)
        ref = entry.get("r", "")
        facts = facts_by_sheet_id.get(sheet_id)
        position = parse_ref(ref)
        where = f"{sheet_id}!{ref}"
        if facts is None:
            findings.append(Finding("calc-chain", package.name_of(part), where,
                                    f"entry {where} names no worksheet"))
        elif position is None or position not in facts.formula_cells:
            findings.append(Finding("calc-chain", package.name_of(part), where,
                                    f"entry {where} names a cell without a formula"))
    return findings
