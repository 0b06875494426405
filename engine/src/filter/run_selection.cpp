#include "filter/run_selection.h"

#include "filter/item_shapes.h"

namespace tavrel::filter {

std::string selected_text(const workbook::text_runs& runs, double min_size) {
    std::string text;
    for (const workbook::TextRun& run : runs) {
        if (run.font && run.font->size >= min_size) text += run.text;
    }
    return text;
}

bool read_selected_text(std::string_view item_xml, double min_size, std::string& kept) {
    kept.clear();
    thread_local std::string text;  // a piece's text, its buffer kept from item to item
    // a run is kept by its size, read before its text; text outside runs belongs to no run
    const auto kept_run = [&](const item_piece& piece) {
        return piece.properties && piece.own_size.value_or(0) >= min_size;
    };
    return read_common_item(item_xml, text, kept_run,
                            [&](const item_piece& piece, std::string_view piece_text) {
                                if (kept_run(piece)) kept += piece_text;
                            });
}

}  // namespace tavrel::filter
