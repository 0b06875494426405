/*
 * Loads the extents and the header and totals row counts of a worksheet's tables, then tells which
 * rows of a column, or which cell, fall in those header and totals rows. A call to read() replaces
 * what an earlier one left and, when it fails, leaves no tables but a filled problem_. Both
 * queries work out their spans afresh from the stored extents through spans_of(), so nothing
 * derived has to be kept in step.
 */
#include "sheet/sheet_tables.h"

#include <algorithm>
#include <cstring>

#include "package/relationships.h"
#include "xml/xml_part.h"

namespace tavrel::workbook {
namespace {

// The target of the internal relationship `id` in a relationships part, if there is one.
std::optional<std::string> internal_target(const xml_part& rels, std::string_view id) {
    for (pugi::xml_node rel = rels.root().first_child(); rel; rel = rel.next_sibling()) {
        // An absent TargetMode reads as an empty string and so counts as internal. An external
        // relationship with the same id is passed over and the search goes on.
        if (is_element(rel, vocabulary::package_relationships, "Relationship") &&
            rel.attribute("Id").value() == id &&
            std::strcmp(rel.attribute("TargetMode").value(), "External") != 0) {
            return rel.attribute("Target").value();
        }
    }
    return std::nullopt;
}

// An optional count attribute: `fallback` when absent, nothing when it does not read.
std::optional<uint32_t> count_attribute(pugi::xml_node table, const char* name, uint32_t fallback) {
    const pugi::xml_attribute attribute = table.attribute(name);
    if (!attribute) return fallback;
    uint32_t value = 0;
    if (!parse_unsigned(attribute.value(), value)) return std::nullopt;
    return value;
}

}  // namespace

bool sheet_tables::read(const package& pkg, std::string_view sheet_part,
                        std::span<const std::string> ids) {
    tables_.clear();
    problem_ = {};
    if (ids.empty()) return true;
    // Tables read before the faulty one are dropped too: if the third id fails, the first two do
    // not stay behind as a partial answer.
    const auto fail = [this](fault why) {
        tables_.clear();
        problem_ = std::move(why);
        return false;
    };
    const auto fail_in = [&fail](std::string part, std::string why) {
        return fail({fault_reason::broken_part, std::move(part), {}, std::move(why)});
    };
    // The part's name is filled in here, over whatever the XML reader's fault carries.
    const auto damaged = [&fail](const xml_part& xml, const std::string& part) {
        fault why = xml.damage();
        why.part = part;
        return fail(std::move(why));
    };
    const std::string rels_name = relationships_part_of(sheet_part);
    const package_part* rels_part = pkg.find(rels_name);
    xml_part rels;
    if (rels_part) rels.load(rels_part->data);
    // Tested before intact(), so that an absent part is reported as missing and not as damaged
    // XML.
    if (!rels_part) return fail_in(rels_name, "missing");
    if (!rels.intact()) return damaged(rels, rels_part->name);
    for (const std::string& id : ids) {
        const auto target = internal_target(rels, id);
        if (!target) {
            return fail_in(std::string(sheet_part), "table relationship \"" + id + "\" missing");
        }
        // The target is resolved against the sheet part, the source of the relationship, not
        // against the relationships part it is written in.
        const std::string name = resolve_target(sheet_part, *target);
        const package_part* part = pkg.find(name);
        if (!part) return fail_in(name, "missing");
        xml_part xml;
        xml.load(part->data);
        if (!xml.intact()) return damaged(xml, part->name);
        const pugi::xml_node root = xml.root();
        const auto range = parse_range(root.attribute("ref").value());
        const auto header_rows = count_attribute(root, "headerRowCount", 1);
        const auto totals_rows = count_attribute(root, "totalsRowCount", 0);
        // The root's name is judged before the values read above, so a part of another kind is
        // reported as such and not as one with a bad range.
        if (!is_element(root, vocabulary::spreadsheet, "table"))
            return fail_in(part->name, "not a table");
        if (!range) return fail_in(part->name, "its range does not read");
        if (!header_rows || !totals_rows) return fail_in(part->name, "a row count does not read");
        // The position in tables_ follows the order of ids and is the index that spans carry and
        // part_name() takes.
        tables_.push_back({*range, *header_rows, *totals_rows, part->name});
    }
    return true;
}

void sheet_tables::spans_of(const table_extent& t, uint32_t index,
                            std::vector<structure_rows>& out) {
    // Both ends count: rows 5 to 10 give a height of 6.
    const uint32_t height = t.range.last.row - t.range.first.row + 1;
    if (t.header_rows > 0) {
        // A count beyond the table is cut to its height: 10 header rows on rows 5 to 7 give 5 to
        // 7. The test for zero above keeps rows - 1 from wrapping.
        const uint32_t rows = std::min(t.header_rows, height);
        out.push_back(
            {t.range.first.row, t.range.first.row + rows - 1, table_row_kind::header, index});
    }
    if (t.totals_rows > 0) {
        const uint32_t rows = std::min(t.totals_rows, height);
        // Counted up from the last row: 2 totals rows on rows 5 to 10 give 9 to 10.
        out.push_back(
            {t.range.last.row - rows + 1, t.range.last.row, table_row_kind::totals, index});
    }
}

std::vector<structure_rows> sheet_tables::rows_in_column(uint32_t column) const {
    std::vector<structure_rows> spans;
    for (uint32_t i = 0; i < tables_.size(); ++i) {
        const cell_range& range = tables_[i].range;
        if (column >= range.first.column && column <= range.last.column) {
            spans_of(tables_[i], i, spans);
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const structure_rows& a, const structure_rows& b) { return a.first < b.first; });
    // spans that overlap become one, so that a walk down the column finds each row in one look
    std::vector<structure_rows> apart;
    for (const structure_rows& span : spans) {
        // Only a shared row joins spans: 1 to 3 and 2 to 5 become 1 to 5 with the kind and table
        // of the earlier one, while 1 to 1 and 2 to 2 stay two spans, each with its own kind.
        if (!apart.empty() && span.first <= apart.back().last) {
            apart.back().last = std::max(apart.back().last, span.last);
        } else {
            apart.push_back(span);
        }
    }
    return apart;
}

std::optional<structure_rows> sheet_tables::at(cell_position cell) const {
    std::vector<structure_rows> spans;
    for (uint32_t i = 0; i < tables_.size(); ++i) {
        if (!tables_[i].range.contains(cell)) continue;
        spans.clear();
        spans_of(tables_[i], i, spans);
        // Spans are not joined here: the earliest table wins, and within it the header, which
        // spans_of() puts before the totals. A cell in a table's data rows matches neither, and
        // later tables are still tried.
        for (const structure_rows& span : spans) {
            if (cell.row >= span.first && cell.row <= span.last) return span;
        }
    }
    return std::nullopt;
}

}  // namespace tavrel::workbook
