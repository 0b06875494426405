// One source workbook for the length of one filter call: its package, the models of the parts
// the call touches, and the operations the filter is made of.
// Fixed names: Workbook, the PascalCase steps below and MaxCellTextBytes/MaxSavePathBytes
// keep the design's spelling, so that code and design read alike; the rest is snake_case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cells/text_run.h"
#include "fault/fault.h"
#include "package/package.h"
#include "package/relationships.h"
#include "sheet/sheet_tables.h"
#include "sheet/worksheet.h"
#include "strings/shared_strings.h"
#include "xml/xml_part.h"

namespace tavrel::workbook {

// The most UTF-8 bytes, over all its runs, that one rewritten cell may hold.
inline constexpr size_t MaxCellTextBytes = 32767;
// The longest output path, in UTF-8 bytes, that a save accepts.
inline constexpr size_t MaxSavePathBytes = 207;

// What a sheet of the workbook's list is, known by its relationship's type.
enum class sheet_kind { worksheet, chart, dialog, macro, no_relationship, other };

struct sheet_entry {
    std::string name;       // as stored
    std::string part_name;  // empty when the relationship leads nowhere
    sheet_kind kind = sheet_kind::no_relationship;
};

class Workbook;
class copy_writer;

// `password` (UTF-8) opens a workbook encrypted with one; empty for none.
open_result OpenWorkbook(const std::string& path, Workbook& workbook,
                         std::span<const uint8_t> password = {});

class Workbook {
  public:
    // The sheets of the workbook's list, in its order.
    const std::vector<sheet_entry>& sheets() const { return sheets_; }
    // Whether the package leads to a workbook part: without one there are no sheets to read.
    bool has_workbook_part() const;
    // A part of the package by any spelling of its name (part_name_key()), as read; null when
    // there is none.
    const package_part* find_part(std::string_view name) const { return pkg_.find(name); }
    // The loaded worksheet of a sheet name, or null when there is no such sheet.
    worksheet_part* worksheet(std::string_view sheet_name);
    // The part a loaded worksheet was read from; null for null.
    const package_part* source_of(const worksheet_part* sheet) const;
    // The tables of a loaded worksheet, read when it was loaded; none for null.
    const sheet_tables& tables_of(const worksheet_part* sheet) const;

    // The table, loaded at first use (a worksheet's scan loads it when it meets rows).
    SharedStringTable& load_shared_strings();
    // The table once it is loaded, else null.
    SharedStringTable* shared_strings() { return shared_strings_.get(); }
    const SharedStringTable* shared_strings() const { return shared_strings_.get(); }
    // The compressed blocks of the table's source entry, listed on another thread once the table
    // is loaded, for a save to reuse; null when there is no such entry worth listing.
    const zip::source_blocks* shared_strings_blocks() const { return shared_strings_blocks_.get(); }

    // The styles part as read; empty when the source has none.
    const xml_part& styles() const { return styles_; }

    // Charges memory the call will need beyond the package to the budget the package holds a
    // share of; false when the call would need more than the whole budget.
    bool charge(uint64_t bytes) { return pkg_.charge(bytes); }
    // What the call holds of the budget: what the package's entries declared, and every charge.
    uint64_t charged() const { return pkg_.charged(); }

  private:
    friend open_result OpenWorkbook(const std::string& path, Workbook& workbook,
                                    std::span<const uint8_t> password);
    friend fault part_not_read_whole(const Workbook& workbook);
    friend class copy_writer;  // the save, which writes every part

    // Where the table was found: the part the workbook's relationship leads to, else the usual
    // name, and the namespace a new part is written in.
    struct shared_strings_source {
        std::string part_name;
        pugi::xml_node relationship;  // the workbook's relationship to it, if any
        std::string default_namespace;
    };
    shared_strings_source locate_shared_strings() const;
    // Starts reading the table on the pool's threads, for a later load_shared_strings(), which
    // then helps to finish it.
    void read_shared_strings_ahead();
    // Starts listing the table's compressed blocks for the save (package::list_source_blocks()).
    void index_shared_strings_blocks(package_part* part);
    void read_sheet_list();
    void locate_styles();
    // Whether the save adds a styles part, the source having none.
    bool creates_styles() const;

    package pkg_;
    std::string workbook_part_name_;
    std::string workbook_rels_name_;
    // the parts read as trees; the save writes those the call changed, and copies the rest
    xml_part content_types_, package_rels_, workbook_part_, workbook_rels_, styles_;
    std::string styles_part_name_;
    std::vector<sheet_entry> sheets_;
    std::unordered_map<std::string, std::string> sheet_parts_;  // stored name -> part name

    std::unordered_map<std::string, std::unique_ptr<worksheet_part>> worksheets_;  // by part name
    std::string last_sheet_name_;  // as asked for, with the worksheet it led to
    worksheet_part* last_sheet_ = nullptr;
    std::unordered_map<const worksheet_part*, const package_part*>
        sheet_sources_;                                                     // of loaded worksheets
    std::unordered_map<const worksheet_part*, sheet_tables> sheet_tables_;  // the same

    std::unique_ptr<SharedStringTable> shared_strings_;  // loaded at first use
    shared_strings_source shared_strings_found_;         // where the load found it
    std::string shared_strings_part_name_;               // the name it is written under
    std::shared_ptr<const zip::source_blocks> shared_strings_blocks_;
    // declared after the package, whose bytes the reading threads use: destroyed (its reading
    // waited for) before them
    std::unique_ptr<SharedStringTable> shared_strings_ahead_;
};

std::string SheetNameAt(const Workbook& workbook, int32_t index);
// The rows of a sheet; when they cannot be counted, `why` (when given) receives the fault: no
// worksheet part for the name, or what the sheet's reader met, in the sheet's part.
std::optional<int32_t> CountSheetRows(Workbook& workbook, std::string_view sheet_name,
                                      fault* why = nullptr);
// The same for the sheet at a 0-based position of the workbook's list, as a call names it; the
// fault then also tells a package without a workbook from a position no sheet has.
std::optional<int32_t> count_rows_at(Workbook& workbook, int32_t index, fault& why);
text_runs GetCellRuns(Workbook& workbook, std::string_view sheet_name, std::string_view cell);
bool SetCellRuns(Workbook& workbook, std::string_view sheet_name, std::string_view cell,
                 const text_runs& runs);

// The parts of the two operations above, for a walk that remembers what it wrote for an item.
// cell_item: the shared-string item whose runs GetCellRuns returns, if any. set_cell_runs_item:
// SetCellRuns giving the item the cell now refers to (nothing when it failed). set_cell_item: what
// SetCellRuns does once that item is known (with nothing, what a failed one leaves: only the
// column's style given to a cell without one).
std::optional<size_t> cell_item(Workbook& workbook, std::string_view sheet_name,
                                std::string_view cell);
std::optional<uint32_t> set_cell_runs_item(Workbook& workbook, std::string_view sheet_name,
                                           std::string_view cell, const text_runs& runs);
bool set_cell_item(Workbook& workbook, std::string_view sheet_name, std::string_view cell,
                   std::optional<uint32_t> item);
// The step of a rewrite that comes first: a cell without a style of its own takes its column's.
void take_column_style(worksheet_part& sheet, cell_position cell);
// The readable worksheet named `sheet_name` and the cell a read or write of `cell` (letters in
// either case) lands on: the top-left cell of its merged ranges. Nothing when either is missing.
std::optional<std::pair<worksheet_part*, cell_position>> locate_cell(Workbook& workbook,
                                                                     std::string_view sheet_name,
                                                                     std::string_view cell);
// On failure `why` (when given) receives a short text: the OS error, or what refused the path.
// A copy saved encrypted is built in memory, charged to the package's share of the budget first;
// when the budget refuses, std::bad_alloc is thrown and nothing is written.
bool SaveWorkbookAs(Workbook& workbook, const std::string& path, std::string* why = nullptr);

// The first part the save writes something of this call's into that was not read whole, as a
// broken_part fault naming it and where it broke, or no fault when there is none: the
// shared-string table once it is loaded, and the content types and workbook relationships that
// register it or a created styles part. A copy built from less would drop what the damage hid,
// or shift the cells that refer to it, while looking sound.
fault part_not_read_whole(const Workbook& workbook);

// Reading a column ahead of a rewrite, on another thread: what GetCellRuns returns for a cell
// that still reads as the source holds it (worksheet_part::take_source_cell), from the cell found
// by worksheet_part::find_source_cell(), reading nothing that SetCellRuns changes; nothing when the
// answer depends on what the call has added (a reference past the source's shared strings) or
// the item's XML is `largest_item` bytes or more (the walk reads such an item once for all the
// cells that refer to it). With runs, `shown` (when given) receives the text the cell shows
// (cell_shown_text, shown_text.h).
std::optional<text_runs> read_source_cell_runs(const worksheet_part& sheet,
                                               const SharedStringTable& table,
                                               const worksheet_part::source_cell& cell,
                                               size_t largest_item, std::string* shown = nullptr);

// A sheet name brought into the form sheet names must have: without : \ / ? * [ ] and at most
// 31 characters.
std::string allowed_sheet_name(std::string_view name);

}  // namespace tavrel::workbook
