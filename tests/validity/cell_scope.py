"""Cells a filter must leave alone: in every worksheet the copy rewrote, each cell outside the
filtered columns of the walked sheets must come out as it went in (the top-left cell of a
merged range that reaches into a filtered column excepted, since a merged cell is written
there). Cells are compared in exclusive canonical XML, so that namespace declarations the root
gained or lost do not count."""

from lxml import etree

from cells import column_number, parse_range, parse_ref, ref_of
from checks import all_sheets, worksheets_of
from findings import Finding
from package import XML_PARSER, part_key


def walked_sheets(package, sheet_option):
    """The worksheet parts a --sheet value walks: "all", or 1-based positions among the
    workbook's sheets (chart and macro sheets count as positions but are not worksheets)."""
    sheets = all_sheets(package)
    if sheet_option == "all":
        return {part_key(part) for _, _, part, is_worksheet in sheets if is_worksheet and part}
    chosen = set()
    for position in sheet_option.split(","):
        index = int(position) - 1
        if 0 <= index < len(sheets) and sheets[index][2]:
            chosen.add(part_key(sheets[index][2]))
    return chosen


def columns_of(column_option):
    """Column numbers of a --column value such as "A", "B" or "A:H,K"."""
    columns = set()
    for item in column_option.split(","):
        first, _, last = item.partition(":")
        start, end = column_number(first), column_number(last or first)
        columns.update(range(min(start, end), max(start, end) + 1))
    return columns


def _cells(data, columns):
    """{(column, row): canonical XML} of the cells outside `columns`, and the top-left cells
    of merged ranges that reach into them."""
    root = etree.fromstring(data, XML_PARSER)
    ns = etree.QName(root).namespace
    kept = {}
    for row in root.iter(f"{{{ns}}}row"):
        for cell in row.iterchildren(f"{{{ns}}}c"):
            position = parse_ref(cell.get("r"))
            if position is not None and position[0] not in columns:
                kept[position] = cell
    anchors = set()
    for merge in root.iter(f"{{{ns}}}mergeCell"):
        area = parse_range(merge.get("ref"))
        if area and any(area[0][0] <= c <= area[1][0] for c in columns):
            anchors.add(area[0])
    return kept, anchors


def _canonical(cell):
    return etree.tostring(cell, method="c14n", exclusive=True, with_comments=False)


def cells_changed_outside(source, copy, rewritten, walked, columns):
    """Findings for cells outside the filter's reach that differ between source and copy,
    in the worksheets among `rewritten` (part keys)."""
    findings = []
    worksheets = {part_key(part) for _, _, part in worksheets_of(source)}
    for key in rewritten:
        if key not in worksheets or key not in copy.parts:
            continue
        reach = columns if key in walked else set()
        try:
            before, anchors = _cells(source.parts[key], reach)
            after, _ = _cells(copy.parts[key], reach)
        except etree.XMLSyntaxError:
            continue  # the schema and sheet checks report that
        changed = (before.keys() | after.keys()) - anchors
        for position in sorted(changed, key=lambda p: (p[1], p[0])):
            old, new = before.get(position), after.get(position)
            if old is None or new is None or _canonical(old) != _canonical(new):
                ref = ref_of(*position)
                findings.append(Finding("cell-changed-outside", copy.name_of(key), ref,
                                        f"cell {ref} lies outside the filtered columns and "
                                        "changed"))
    return findings
