// Which runs of a cell survive the filter.
#pragma once

#include <string>
#include <string_view>

#include "cells/text_run.h"

namespace tavrel::filter {

// The one run the window writes into a cell: the kept text in 宋体 9 pt.
inline constexpr char kReplacementFont[] = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
inline constexpr double kReplacementSize = 9.0;

// The texts, joined in order, of the runs that have properties and a size of at least
// `min_size`. A run without properties is never kept; a size or minimum that is not a number
// compares false, so nothing is kept then.
std::string selected_text(const workbook::text_runs& runs, double min_size);

// The same selection read straight from a string item's XML (<si>…</si>) in the shapes
// spreadsheet programs write: runs of properties made of empty elements and one text element,
// and plain text elements. A run's size is read before its text, so a dropped run's text is
// only checked, never decoded. False, with `kept` unspecified, for an item of any other shape
// (prefixes, white space or comments between elements, phonetic data, a reference that is not
// sound, several text elements in a run…): selected_text() over the item's parsed runs decides
// those.
bool read_selected_text(std::string_view item_xml, double min_size, std::string& kept);

// The same, with the item's whole text (of every run and text element, as the cell shows it)
// in `whole`. False, both unspecified, for an item of another shape.
bool read_selected_and_whole_text(std::string_view item_xml, double min_size, std::string& kept,
                                  std::string& whole);

}  // namespace tavrel::filter
