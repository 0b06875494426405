#include "filter/run_selection.h"

#include "strings/item_shapes.h"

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
    // a run is kept by its size, read before its text, which is then decoded straight into
    // `kept`; text outside runs belongs to no run
    return read_common_pieces(
        item_xml,
        [&](const item_piece& piece) {
            return piece.properties && piece.own_size.value_or(0) >= min_size ? &kept : nullptr;
        },
        [](const item_piece&) {});
}

bool read_selected_and_whole_text(std::string_view item_xml, double min_size, std::string& kept,
                                  std::string& whole) {
    kept.clear();
    whole.clear();
    // each piece's text is decoded into `whole`, and a kept run's copied from there
    size_t piece_begin = 0;
    return read_common_pieces(
        item_xml,
        [&](const item_piece&) {
            piece_begin = whole.size();
            return &whole;
        },
        [&](const item_piece& piece) {
            if (piece.properties && piece.own_size.value_or(0) >= min_size) {
                kept.append(whole, piece_begin);
            }
        });
}

}  // namespace tavrel::filter
