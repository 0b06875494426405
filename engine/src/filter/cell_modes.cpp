#include "filter/cell_modes.h"

#include <string_view>

#include "filter/run_selection.h"
#include "xml/xml_scanner.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

// The size a run counts at, or nothing when the run is never kept.
std::optional<double> run_size(const cell_content& text, size_t run, double shown_size,
                               const cell_modes& modes) {
    if (text.runs.empty()) {
        // a plain string: one run without properties
        if (modes.as_shown) return shown_size;
        return std::nullopt;
    }
    const TextRun& r = text.runs[run];
    if (modes.as_shown && !(run < text.extents.size() && text.extents[run].own_size)) {
        return shown_size;
    }
    if (!r.font) return std::nullopt;
    return r.font->size;
}

// The window's decision: every cell is written, keeping the runs of a rich shared string that
// have properties and reach the minimum.
cell_decision window_decision(const cell_content& text, double min_size) {
    cell_decision decision;
    decision.rewrite = true;
    decision.before = text.plain;
    if (text.what != cell_content::kind::text || text.inline_string) return decision;
    for (size_t i = 0; i < text.runs.size(); ++i) {
        const TextRun& run = text.runs[i];
        if (run.font && run.font->size >= min_size) {
            decision.kept.push_back(i);
            decision.after += run.text;
        }
    }
    return decision;
}

// Appends an element's XML with the elements of prefix `from` moved to prefix `to` ("" or
// "x:"), so that a run read from a worksheet's inline string fits the shared-string table.
void append_with_prefix(std::string_view xml, std::string_view from, std::string_view to,
                        std::string& out) {
    if (from == to) {
        out += xml;
        return;
    }
    xml::scanner s(xml);
    size_t cursor = 0;
    for (xml::token t = s.next(); t.kind != xml::token_kind::end_of_input; t = s.next()) {
        if (t.kind == xml::token_kind::error) break;
        const bool tag = t.kind == xml::token_kind::start_tag ||
                         t.kind == xml::token_kind::empty_tag || t.kind == xml::token_kind::end_tag;
        const std::string_view own = t.name.substr(0, t.name.size() - t.local_name().size());
        if (!tag || own != from) continue;
        const size_t name_begin = t.begin + (t.kind == xml::token_kind::end_tag ? 2 : 1);
        out += xml.substr(cursor, name_begin - cursor);
        out += to;
        out += t.local_name();
        cursor = name_begin + t.name.size();
    }
    out += xml.substr(cursor);
}

// The item of the kept runs as they stood, or an empty string when none is kept.
std::string kept_runs_item(const cell_content& text, const std::vector<size_t>& kept,
                           std::string_view prefix) {
    std::string item = "<" + std::string(prefix) + "si>";
    if (kept.empty()) item += "<" + std::string(prefix) + "t/>";
    for (const size_t run : kept) {
        const run_extent& extent = text.extents[run];
        append_with_prefix(
            std::string_view(text.item_xml).substr(extent.begin, extent.end - extent.begin),
            text.prefix, prefix, item);
    }
    item += "</" + std::string(prefix) + "si>";
    return item;
}

}  // namespace

cell_decision decide_cell(const cell_content& text, double shown_size, const cell_modes& modes) {
    if (!modes.as_shown && !modes.keep_format) return window_decision(text, modes.min_size);
    cell_decision decision;
    // a formula's text is computed: its cached value would come back at the next calculation,
    // and the formula itself is content, so formulas stay as they are with cells of no text
    if (text.what != cell_content::kind::text) return decision;
    decision.before = text.plain;
    const size_t runs = text.runs.empty() ? 1 : text.runs.size();
    for (size_t i = 0; i < runs; ++i) {
        const auto size = run_size(text, i, shown_size, modes);
        if (size && *size >= modes.min_size) {
            decision.kept.push_back(i);
            decision.after += text.runs.empty() ? text.plain : text.runs[i].text;
        }
    }
    decision.rewrite = !modes.keep_format || decision.kept.size() < runs;
    return decision;
}

bool apply_decision(Workbook& workbook, Worksheet& sheet, cell_position cell,
                    const cell_content& text, const cell_decision& decision,
                    const cell_modes& modes) {
    if (!decision.rewrite) return true;
    if (decision.after.size() > MaxCellTextBytes) return false;
    SharedStringTable& table = workbook.load_shared_strings();
    uint32_t item = 0;
    if (modes.keep_format) {
        item = table.add_item_xml(kept_runs_item(text, decision.kept, table.prefix()));
    } else {
        take_column_style(sheet, cell);
        item = table.add(
            TextRuns{TextRun{decision.after, RunFont{kReplacementFont, kReplacementSize}}});
    }
    sheet.set_shared_string(cell, item, text.inline_string);
    return true;
}

cell_outcome filter_cell(Workbook& workbook, Worksheet& sheet, const style_sizes& sizes,
                         cell_position cell, const cell_modes& modes, bool write) {
    const cell_content text = read_cell_content(sheet, workbook.shared_strings.get(), cell);
    const cell_decision decision = decide_cell(text, sizes.of_style(text.display_style), modes);
    cell_outcome outcome{decision.rewrite, decision.before, decision.after};
    if (write && decision.rewrite) {
        outcome.changed = apply_decision(workbook, sheet, cell, text, decision, modes);
    }
    return outcome;
}

}  // namespace tavrel::filter
