// Which runs of a cell survive the filter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cells/text_run.h"
#include "strings/string_item.h"

namespace tavrel::filter {

// The one run the window writes into a cell: the kept text in 宋体 9 pt.
inline constexpr char kReplacementFont[] = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
inline constexpr double kReplacementSize = 9.0;

// How a piece of a cell's string counts against the minimum: the size it counts at, or nothing
// when it is never kept. A run with properties counts at its own size (0 without one). Text
// outside runs (a plain string too) and runs without properties never count, nor does any run
// of an inline string, whose runs the window's rule never reads; `as_shown` counts all of these,
// and runs without a size of their own, at `shown_size`, the size the cell shows.
std::optional<double> counted_size(const workbook::string_piece& piece, bool as_shown,
                                   bool inline_string, double shown_size);

// Whether a piece counted at `size` reaches `min_size`; a size or minimum that is not a number
// compares false, so nothing is kept then.
inline bool reaches(const std::optional<double>& size, double min_size) {
    return size && *size >= min_size;
}

// A parsed run as the piece counted_size() reads: `own_size` says whether its size is its own.
workbook::string_piece run_piece(const workbook::TextRun& run, bool own_size);

// The texts, joined in order, of the runs the window's rule keeps: those with properties and a
// size of at least `min_size`.
std::string selected_text(const workbook::text_runs& runs, double min_size);

// The same selection read from a string item's XML (<si>…</si>, `names` the namespaces in scope
// around it) into `kept`. A run's size is read before its text, so a dropped run's text is
// decoded only where the item's shape needs the general reader.
void read_selected_text(std::string_view item_xml, const xml::namespace_scope& names,
                        double min_size, std::string& kept);

// The same, with the item's whole text (of every run and text element, as the cell shows it)
// in `whole`.
void read_selected_and_whole_text(std::string_view item_xml, const xml::namespace_scope& names,
                                  double min_size, std::string& kept, std::string& whole);

// How the pieces of a shared string count against `min_size`: by the window's rule, or with
// `as_shown` at `shown_size` where they have no size of their own (counted_size()).
struct piece_counting {
    double min_size = 0;
    bool as_shown = false;
    double shown_size = 0;
};

// The texts, joined in order, of the pieces of a shared string's XML that reach the minimum as
// `counting` counts them, into `kept`; with `whole`, the item's whole text there; with
// `holds_text`, whether the item holds any text at all.
void read_counted_text(std::string_view item_xml, const xml::namespace_scope& names,
                       const piece_counting& counting, std::string& kept,
                       std::string* whole = nullptr, bool* holds_text = nullptr);

}  // namespace tavrel::filter
