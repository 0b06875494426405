"""One worksheet read the way Excel checks it on opening: the faults it holds on its own (cell
and row order, references, values that do not fit their type, merged ranges, shared and array
formulas, white space an inline string would lose) and the facts that other parts are checked
against (shared-string and style indexes used, cells with formulas, the text of table header
cells). Read once per content: the facts are cached by the part's bytes."""

import collections
import hashlib
import re

from lxml import etree

from cells import needs_preserve, parse_range, parse_ref, ref_of
from findings import Finding
from package import XML_PARSER

XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"
RELATIONSHIP_NAMESPACES = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                           "http://purl.oclc.org/ooxml/officeDocument/relationships")
_NUMBER = re.compile(r"^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$")
_DATE = re.compile(r"^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?)?$"
                   r"|^\d{2}:\d{2}(:\d{2}(\.\d+)?)?$")
_ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"}
_BOOLEANS = {"0", "1", "true", "false"}
_BIG_RANGE = 4096  # merged ranges larger than this are compared pairwise, not cell by cell


class SheetFacts:
    def __init__(self):
        self.findings = []
        self.string_indexes = {}  # shared-string index -> first cell using it
        self.style_indexes = {}  # style index -> first place using it
        self.formula_cells = set()
        self.header_cells = {}  # ref -> (type, value, inline text) for the rows asked for
        self.relationship_ids = {}  # r:id value -> element using it


def inline_text(element, tag_t):
    return "".join(t.text or "" for t in element.iter(tag_t))


def white_space_faults(part, where, element, tag_t):
    """The texts of a string item that start or end in white space without asking to keep it."""
    return [Finding("text-space", part, where,
                    f"text {t.text!r} starts or ends in white space without xml:space=\"preserve\"")
            for t in element.iter(tag_t)
            if needs_preserve(t.text) and t.get(XML_SPACE) != "preserve"]


def relationship_uses(root, skip=None):
    """{r:id value: element name} for the attributes of the relationships namespace under
    `root`, leaving out the subtree `skip`."""
    found = {}
    stack = [root]
    while stack:
        element = stack.pop()
        if element is skip or not isinstance(element.tag, str):
            continue
        for name, value in element.attrib.items():
            if name.startswith("{") and name[1:].split("}", 1)[0] in RELATIONSHIP_NAMESPACES:
                found.setdefault(value, etree.QName(element).localname)
        stack.extend(element)
    return found


_cache = collections.OrderedDict()
_CACHE_SIZE = 32


def sheet_facts(part, data, header_rows=frozenset()):
    """The facts of worksheet `part` (bytes `data`); `header_rows`: rows whose cells the
    table checks need. A source and its copies share the facts of every sheet left as it was."""
    key = (part, hashlib.sha256(data).digest(), frozenset(header_rows))
    if key in _cache:
        _cache.move_to_end(key)
        return _cache[key]
    facts = _cache[key] = _read(part, data, key[2])
    if len(_cache) > _CACHE_SIZE:
        _cache.popitem(last=False)
    return facts


def _read(part, data, header_rows):
    facts = SheetFacts()
    try:
        root = etree.fromstring(data, XML_PARSER)
    except etree.XMLSyntaxError as error:
        facts.findings.append(Finding("xml-malformed", part, "", str(error)))
        return facts
    ns = etree.QName(root).namespace
    tag = {name: f"{{{ns}}}{name}" for name in
           ("sheetData", "row", "c", "v", "f", "is", "t", "cols", "col", "mergeCell")}
    sheet_data = root.find(tag["sheetData"])
    if sheet_data is not None:
        _read_rows(part, sheet_data, tag, header_rows, facts)
    for col in root.iter(tag["col"]):
        if col.get("style") is not None:
            facts.style_indexes.setdefault(col.get("style"), f"column {col.get('min')}")
    _check_merges(part, [m.get("ref") for m in root.iter(tag["mergeCell"])], facts)
    facts.relationship_ids = relationship_uses(root, skip=sheet_data)
    return facts


def _read_rows(part, sheet_data, tag, header_rows, facts):
    previous_row = 0
    seen = set()
    shared_masters = {}  # si -> range of the master cell
    shared_uses = []  # (si, column, row, ref)
    for row in sheet_data.iter(tag["row"]):
        number = row.get("r")
        row_number = int(number) if number and number.isdigit() else None
        if number is None:
            row_number = previous_row + 1
        if row_number is None or not 1 <= row_number <= 1048576:
            facts.findings.append(Finding("row-number", part, f"row {number}",
                                          f"row number {number!r} is not one"))
            continue
        if row_number <= previous_row:
            check = "row-duplicate" if row_number == previous_row else "row-order"
            facts.findings.append(Finding(check, part, f"row {row_number}",
                                          f"row {row_number} follows row {previous_row}"))
        previous_row = max(previous_row, row_number)
        if row.get("s") is not None and row.get("customFormat") in ("1", "true"):
            facts.style_indexes.setdefault(row.get("s"), f"row {row_number}")
        previous_column = 0
        for cell in row.iterchildren(tag["c"]):
            ref = cell.get("r")
            if ref is None:
                position = (previous_column + 1, row_number)
                ref = ref_of(*position)
            else:
                position = parse_ref(ref)
                if position is None:
                    facts.findings.append(Finding("cell-ref", part, ref,
                                                  f"{ref!r} is not a cell reference"))
                    continue
            column, cell_row = position
            if cell_row != row_number:
                facts.findings.append(Finding("cell-ref-row", part, ref,
                                              f"cell {ref} stands in row {row_number}"))
            elif column <= previous_column:
                facts.findings.append(Finding(
                    "cell-order", part, ref,
                    f"cell {ref} follows column {previous_column} in its row"))
            if position in seen:
                facts.findings.append(Finding("cell-duplicate", part, ref,
                                              f"a second cell {ref}"))
            seen.add(position)
            previous_column = max(previous_column, column)
            _read_cell(part, cell, ref, position, tag, facts, shared_masters, shared_uses)
            if cell_row in header_rows:
                value = cell.find(tag["v"])
                inline = cell.find(tag["is"])
                facts.header_cells[ref] = (
                    cell.get("t", "n"), None if value is None else (value.text or ""),
                    None if inline is None else inline_text(inline, tag["t"]))
    for si, column, row, ref in shared_uses:
        master = shared_masters.get(si)
        if master is None:
            facts.findings.append(Finding("shared-formula-master", part, ref,
                                          f"cell {ref} shares formula {si}, which has no master"))
        elif not (master[0][0] <= column <= master[1][0] and master[0][1] <= row <= master[1][1]):
            facts.findings.append(Finding("shared-formula-range", part, ref,
                                          f"cell {ref} lies outside shared formula {si}'s range"))


def _read_cell(part, cell, ref, position, tag, facts, shared_masters, shared_uses):
    cell_type = cell.get("t", "n")
    style = cell.get("s")
    if style is not None:
        facts.style_indexes.setdefault(style, ref)
    value = cell.find(tag["v"])
    text = None if value is None else (value.text or "")
    formula = cell.find(tag["f"])
    if formula is not None:
        facts.formula_cells.add(position)
        _read_formula(part, formula, ref, position, shared_masters, shared_uses, facts)
    if text is not None and not _value_fits(cell_type, text):
        facts.findings.append(Finding("cell-value", part, ref,
                                      f"value {text!r} does not fit type {cell_type!r}"))
    elif cell_type == "s" and text is not None:
        facts.string_indexes.setdefault(int(text), ref)
    inline = cell.find(tag["is"])
    if inline is not None:
        facts.findings.extend(white_space_faults(part, ref, inline, tag["t"]))


def _read_formula(part, formula, ref, position, shared_masters, shared_uses, facts):
    kind = formula.get("t", "normal")
    if kind == "array" and formula.get("ref") is None:
        facts.findings.append(Finding("array-formula-ref", part, ref,
                                      f"array formula in {ref} has no range"))
    if kind != "shared":
        return
    si = formula.get("si")
    if formula.get("ref") is not None:
        area = parse_range(formula.get("ref"))
        if area is None or not (formula.text or "").strip():
            facts.findings.append(Finding("shared-formula-master", part, ref,
                                          f"shared formula {si} in {ref} has no range or text"))
        elif si not in shared_masters:
            shared_masters[si] = area
    else:
        shared_uses.append((si, position[0], position[1], ref))


def _value_fits(cell_type, text):
    if cell_type == "s":
        return text.strip().isdigit()
    if cell_type == "n":
        return bool(_NUMBER.match(text))
    if cell_type == "b":
        return text.strip() in _BOOLEANS
    if cell_type == "e":
        return text in _ERRORS
    if cell_type == "d":
        return bool(_DATE.match(text.strip()))
    return True  # str and inlineStr hold any text


def _check_merges(part, refs, facts):
    ranges = []
    for ref in refs:
        area = parse_range(ref)
        if area is None:
            facts.findings.append(Finding("merge-ref", part, ref or "",
                                          f"merged range {ref!r} is not a range"))
        else:
            ranges.append((area, ref))
    overlaps = set()
    owner = {}
    big = []
    for index, (area, ref) in enumerate(ranges):
        (c1, r1), (c2, r2) = area
        if (c2 - c1 + 1) * (r2 - r1 + 1) > _BIG_RANGE:
            big.append(index)
            continue
        for column in range(c1, c2 + 1):
            for row in range(r1, r2 + 1):
                other = owner.setdefault((column, row), index)
                if other != index:
                    overlaps.add((min(other, index), max(other, index)))
    for index in big:
        for other, (area, _) in enumerate(ranges):
            if other != index and _intersect(ranges[index][0], area):
                overlaps.add((min(other, index), max(other, index)))
    for first, second in sorted(overlaps):
        a, b = ranges[first][1], ranges[second][1]
        facts.findings.append(Finding("merge-overlap", part, " & ".join(sorted((a, b))),
                                      f"merged ranges {a} and {b} overlap"))


def _intersect(a, b):
    return a[0][0] <= b[1][0] and b[0][0] <= a[1][0] and a[0][1] <= b[1][1] and b[0][1] <= a[1][1]
