#include "filter/cell_modes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "filter/run_selection.h"
#include "xml/moved_elements.h"
#include "xml/xml_scanner.h"

namespace tavrel::filter {
namespace {

using namespace tavrel::workbook;

// Run `run` of a cell's text as the piece counted_size() reads; a plain string is one piece
// outside runs.
string_piece piece_of(const cell_content& text, size_t run) {
    if (text.runs.empty()) return {};
    return run_piece(text.runs[run], run < text.extents.size() && text.extents[run].own_size);
}

// The window's decision: every cell is written, keeping the runs of a rich shared string that
// have properties and reach the minimum.
cell_decision window_decision(const cell_content& text, double min_size) {
    cell_decision decision;
    decision.rewrite = true;
    decision.before = text.plain;
    if (text.what != cell_content::kind::text) return decision;
    for (size_t i = 0; i < text.runs.size(); ++i) {
        if (reaches(counted_size(piece_of(text, i), false, text.inline_string, 0), min_size)) {
            decision.kept.push_back(i);
            decision.after += text.runs[i].text;
        }
    }
    return decision;
}

// Appends the item of the kept runs to `item`, each run moved into the table so that it means
// what it meant where it was read, or an empty string when none is kept; false when a run
// cannot be moved.
bool append_kept_runs_item(std::string_view item_xml, const xml::namespace_scope& names,
                           std::span<const std::pair<size_t, size_t>> pieces,
                           const SharedStringTable& table, std::string& item) {
    const std::string& prefix = table.prefix();
    item += '<';
    item += prefix;
    item += "si>";
    if (pieces.empty()) {
        item += '<';
        item += prefix;
        item += "t/>";
    }
    if (!xml::append_moved_elements(item_xml, names, pieces, {table.names(), prefix}, item)) {
        return false;
    }
    item += "</";
    item += prefix;
    item += "si>";
    return true;
}

std::optional<std::string> kept_runs_item(const cell_content& text, const std::vector<size_t>& kept,
                                          const SharedStringTable& table) {
    std::vector<std::pair<size_t, size_t>> pieces;
    for (const size_t run : kept)
        pieces.emplace_back(text.extents[run].begin, text.extents[run].end);
    const xml::namespace_scope none;
    std::string item;
    if (!append_kept_runs_item(text.item_xml, text.names ? *text.names : none, pieces, table,
                               item)) {
        return std::nullopt;
    }
    return item;
}

// Appends a kept piece of an item of the common shapes, which stays where it was read; one whose
// text is empty has its text element written empty, as append_moved_elements() writes it, so that
// equal runs make one item. (In those shapes an empty text is a start tag followed by its end.)
void append_common_piece(std::string_view piece, bool empty_text, std::string& out) {
    const size_t close = empty_text ? piece.rfind("></t>") : std::string_view::npos;
    if (close == std::string_view::npos) {
        out += piece;
        return;
    }
    out += piece.substr(0, close);
    out += "/>";
    out += piece.substr(close + 5);
}

// Writes a cell's kept text: under keep-format as the item `kept_item(table)` gives (an
// optional string), else as one run in the replacement font, taking the column's style. The item
// written; nothing, and nothing written, when the text is longer than a cell holds or the kept
// runs cannot be made an item.
template <typename KeptItem>
std::optional<uint32_t> store_kept_text(Workbook& workbook, worksheet_part& sheet,
                                        cell_position cell, const std::string& after,
                                        const cell_modes& modes, bool drop_inline_string,
                                        KeptItem&& kept_item) {
    // the cell takes its column's style before the length check, as the window's rewrite does
    if (!modes.keep_format) take_column_style(sheet, cell);
    if (after.size() > MaxCellTextBytes) return std::nullopt;
    SharedStringTable& table = workbook.load_shared_strings();
    uint32_t item = 0;
    if (modes.keep_format) {
        const auto xml = kept_item(table);
        if (!xml) return std::nullopt;
        item = table.add_item_xml(*xml);
    } else {
        item = table.add_run(after, RunFont{kReplacementFont, kReplacementSize});
    }
    sheet.set_shared_string(cell, item, drop_inline_string);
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
        if (reaches(counted_size(piece_of(text, i), modes.as_shown, text.inline_string, shown_size),
                    modes.min_size)) {
            decision.kept.push_back(i);
            decision.after += text.runs.empty() ? text.plain : text.runs[i].text;
        }
    }
    decision.rewrite = !modes.keep_format || decision.kept.size() < runs;
    return decision;
}

namespace {

// An item's pieces and their texts, joined in `plain`, as parse_string_item() gives them with
// extents. Its buffers are kept from item to item on each thread.
class item_pieces final : public string_piece_visitor {
  public:
    struct piece_text {
        string_piece piece;
        size_t text_begin, text_end;
    };
    std::vector<piece_text> pieces;
    std::string plain;
    bool rich = false;

    std::string* text_for(const string_piece&) override { return &plain; }
    void piece(const string_piece& piece) override {
        rich |= piece.run;
        const size_t begin = pieces.empty() ? 0 : pieces.back().text_end;
        pieces.push_back({piece, begin, plain.size()});
    }
    void restart() override {
        pieces.clear();
        plain.clear();
        rich = false;
    }
};

}  // namespace

void decide_item(std::string_view item_xml, const SharedStringTable& table, double shown_size,
                 const cell_modes& modes, bool want_before, item_decision& out) {
    // emptied, not replaced: the buffers serve the next item
    out.decision.rewrite = false;
    out.decision.before.clear();
    out.decision.after.clear();
    out.decision.kept.clear();
    out.kept_item.clear();
    out.before_length = {};
    thread_local item_pieces read;
    thread_local std::vector<const item_pieces::piece_text*> kept;
    thread_local std::vector<std::pair<size_t, size_t>> moved;
    read.restart();
    kept.clear();
    read_string_item(item_xml, table.names(), read);
    const std::string& plain = read.plain;
    cell_decision& decision = out.decision;
    // an empty text is no text: such a cell stays as it is
    if (plain.empty()) return;
    size_t runs = 1;
    if (!read.rich) {
        // a plain string: one piece outside runs, shown at the cell's size
        if (reaches(counted_size({}, modes.as_shown, false, shown_size), modes.min_size)) {
            decision.after = plain;
        }
        if (!decision.after.empty()) kept.push_back(nullptr);
    } else {
        runs = read.pieces.size();
        for (const item_pieces::piece_text& p : read.pieces) {
            if (reaches(counted_size(p.piece, modes.as_shown, false, shown_size), modes.min_size)) {
                kept.push_back(&p);
                decision.after.append(plain, p.text_begin, p.text_end - p.text_begin);
            }
        }
    }
    decision.rewrite = !modes.keep_format || kept.size() < runs;
    out.before_length = text_length::of(plain);
    if (want_before) decision.before = plain;
    if (!modes.keep_format || !decision.rewrite) return;
    // kept pieces of the shapes spreadsheet programs write stay as they were read where the
    // table's elements carry no prefix either; any other is moved to mean the same in the table
    const bool as_read =
        table.prefix().empty() && std::all_of(kept.begin(), kept.end(), [](const auto* p) {
            return p == nullptr || p->piece.plain_markup;
        });
    std::string& item = out.kept_item;
    if (as_read) {
        item += "<si>";
        if (kept.empty()) item += "<t/>";
        for (const item_pieces::piece_text* p : kept) {
            append_common_piece(item_xml.substr(p->piece.begin, p->piece.end - p->piece.begin),
                                p->text_begin == p->text_end, item);
        }
        item += "</si>";
        return;
    }
    moved.clear();
    for (const item_pieces::piece_text* p : kept) moved.emplace_back(p->piece.begin, p->piece.end);
    if (!append_kept_runs_item(item_xml, table.names(), moved, table, item)) item.clear();
}

bool apply_decision(Workbook& workbook, worksheet_part& sheet, cell_position cell,
                    const cell_content& text, const cell_decision& decision,
                    const cell_modes& modes) {
    if (!decision.rewrite) return true;
    return store_kept_text(workbook, sheet, cell, decision.after, modes, text.inline_string,
                           [&](const SharedStringTable& table) {
                               return kept_runs_item(text, decision.kept, table);
                           })
        .has_value();
}

cell_outcome filter_cell(Workbook& workbook, worksheet_part& sheet, const style_sizes& sizes,
                         cell_position cell, const cell_modes& modes, bool write) {
    const cell_content text = read_cell_content(sheet, workbook.shared_strings(), cell);
    cell_decision decision = decide_cell(text, sizes.of_style(text.display_style), modes);
    cell_outcome outcome{decision.rewrite, false, {}, {}};
    if (write && decision.rewrite) {
        outcome.changed = apply_decision(workbook, sheet, cell, text, decision, modes);
        outcome.write_failed = !outcome.changed;
    }
    outcome.before = std::move(decision.before);
    outcome.after = std::move(decision.after);
    return outcome;
}

std::optional<uint32_t> apply_item_decision(Workbook& workbook, worksheet_part& sheet,
                                            cell_position cell, const item_decision& decided,
                                            const cell_modes& modes) {
    // a shared string's kept runs were made into their item when it was decided
    return store_kept_text(workbook, sheet, cell, decided.decision.after, modes, false,
                           [&](const SharedStringTable&) {
                               return decided.kept_item.empty() ? nullptr : &decided.kept_item;
                           });
}

}  // namespace tavrel::filter
