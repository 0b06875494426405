// A worksheet part, held as the bytes it was read from plus an index of its rows. The chosen
// column's cells are patched on output; every other byte of the part is written as it was.
// The class is spread over one file per concern: worksheet_scan.cpp (the pass that loads it and
// the row count), worksheet_cells.cpp (cell lookup and patches), worksheet_writer.cpp (rows and
// cells as XML), worksheet_serialize.cpp (the part's bytes, its rows in parallel stretches or
// one stretch at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/byte_segments.h"
#include "cells/cell_ref.h"
#include "fault/fault.h"
#include "sheet/cell_patches.h"
#include "sheet/cell_reader.h"
#include "sheet/merged_ranges.h"
#include "xml/xml_namespaces.h"

namespace tavrel::workbook {

// What the row scan needs to know about shared strings. rows_met() is called once the whole
// part has been scanned, when it holds a row; the shared-string cells are then evaluated, so
// the table can be read while the worksheet is scanned.
class shared_string_probe {
  public:
    virtual ~shared_string_probe() = default;
    virtual void rows_met() = 0;
    virtual bool shared_string_is_empty(int64_t index) = 0;
};

class worksheet_part {
  public:
    worksheet_part() = default;
    ~worksheet_part();
    worksheet_part(const worksheet_part&) = delete;
    worksheet_part& operator=(const worksheet_part&) = delete;

    // One pass over the whole part: its structure, rows, merged ranges, column styles, and
    // which rows hold a value. Keeps a view of `xml`, which must outlive the worksheet; a part
    // in another encoding than UTF-8 is read from a UTF-8 copy kept here, from which a rewrite
    // is written too.
    void load(std::string_view xml, shared_string_probe& probe);

    // The number of the last row holding a value or formula, visiting rows in order and
    // stopping at a row with an invalid cell reference. Or why the rows cannot be counted: the
    // XML stops being well formed before they end (broken_sheet_xml), or a row's number does not
    // read (bad_row_number), with where the scan met it; the fault names no part, which the
    // sheet does not know.
    fault count_rows(int32_t& rows) const;

    // Where the XML stops being well formed (an offset into the part), when it does.
    size_t damage_offset() const { return damage_offset_; }

    // The size of the part's XML, as the walk's share of the memory budget reckons with it.
    size_t source_bytes() const { return xml_.size(); }

    // What a walk of `columns` columns from row 1 to row `rows` holds, at most: for each cell of
    // a row the part has an element for, its patch and its share of the save; for each cell of a
    // row it lacks (a run of its column stands for all of them), the bytes of the copy it
    // becomes; for each such row, its mark. Saturates at UINT64_MAX.
    uint64_t walk_bytes(int64_t rows, uint64_t columns) const;

    // Whether cells can be read and replaced: the whole part is sound, and no element within
    // its rows declares a namespace (the readers of cells know the namespaces of the sheet data).
    bool readable() const { return readable_; }

    // Whether an element within the sheet data named `qualified_name` is SpreadsheetML's
    // `local`, by the namespaces the sheet data has in scope.
    bool is_ours(std::string_view qualified_name, std::string_view local) const {
        // the common case, a name without a prefix, is answered without a look-up
        if (qualified_name == local) return default_is_main_;
        return names_.is_main(qualified_name, local);
    }
    // Whether it is one of SpreadsheetML's elements, whatever its local name.
    bool is_ours(std::string_view qualified_name) const {
        if (qualified_name.find(':') == std::string_view::npos) return default_is_main_;
        return names_.is_main(qualified_name);
    }
    // The namespaces in scope within the sheet data.
    const xml::namespace_scope& names() const { return names_; }
    // The top-left cell of the merged ranges the cell lies in, walked in document order.
    cell_position resolve_merged(cell_position cell) const;

  private:
    // Where a child element of a row lies in the source bytes, which patches never change.
    struct child_span {
        size_t begin, start_end, end;
        std::string_view name;
        std::string_view attributes;
        uint32_t column;  // cells only
        bool is_cell, self_closing;
        // the raw values of the style and type attributes, when the reader that found the
        // element read them
        bool attributes_read = false, has_style = false, has_type = false;
        std::string_view style, type;
        // the content is a value alone: `<v>text</v>`, then the cell's end tag `</c>`
        bool value_alone = false;
        // The value of the style attribute ("s") as XML reads it, in `storage` where its bytes
        // had to be decoded; false when the element has none.
        bool style_attribute(std::string_view& value, std::string& storage) const;
        // The same of the type attribute ("t").
        bool type_attribute(std::string_view& value, std::string& storage) const;
    };

  public:
    // The interface for reading a column ahead of the walk that rewrites it. A reader on another
    // thread finds each cell's element as the source holds it (find_source_cell) and reads it
    // (shared_string_index, or the element's bytes); these read nothing that changes after
    // load(). The walk hands each found cell back (take_source_cell), which tells whether what
    // was read still stands for the cell.

    // A cell's element in the source: a view of the part's bytes, which patches never change.
    // Empty when the source has no such cell.
    class source_cell {
      public:
        source_cell() = default;
        explicit operator bool() const { return span_.has_value(); }
        // The whole element, start tag to end tag; its content starts at content_offset().
        std::string_view element() const;
        size_t content_offset() const { return span_ ? span_->start_end - span_->begin : 0; }
        std::string_view attributes() const { return span_ ? span_->attributes : ""; }
        bool self_closing() const { return span_ && span_->self_closing; }
        // The value of the cell's style attribute ("s") as XML reads it, in `storage` where its
        // bytes had to be decoded; false when it has none.
        bool style_attribute(std::string_view& value, std::string& storage) const {
            return span_ && span_->style_attribute(value, storage);
        }
        // The same of the cell's type attribute ("t").
        bool type_attribute(std::string_view& value, std::string& storage) const {
            return span_ && span_->type_attribute(value, storage);
        }
        // Whether a child element of the cell is SpreadsheetML's `local`.
        bool is_ours(std::string_view qualified_name, std::string_view local) const {
            return sheet_ && sheet_->is_ours(qualified_name, local);
        }
        // The namespaces in scope at the cell.
        const xml::namespace_scope& names() const {
            static const xml::namespace_scope none;
            return sheet_ ? sheet_->names() : none;
        }
        // The shared-string index of a cell whose element holds its value and nothing else
        // (`<v>digits</v>`, with t="s"), read in one pass; nothing for any other cell, which
        // worksheet_part::shared_string_index() reads the general way, to the same index.
        std::optional<int64_t> plain_shared_string_index() const;

      private:
        friend class worksheet_part;
        source_cell(const worksheet_part* sheet, const std::optional<child_span>& span)
            : sheet_(sheet), xml_(sheet->xml_), span_(span) {}
        const worksheet_part* sheet_ = nullptr;
        std::string_view xml_;
        std::optional<child_span> span_;
    };
    source_cell find_source_cell(cell_position cell) const;
    // The same into `found`, which a reader keeps from row to row.
    void find_source_cell(cell_position cell, source_cell& found) const;
    // The shared-string index a source cell holds, if it is a shared-string cell.
    std::optional<int64_t> shared_string_index(const source_cell& cell) const;
    // Takes back, on the walk's thread, the cell found for `cell`, so that looking it up again
    // costs nothing. True when the cell still reads as the source holds it: no merged range
    // sends it elsewhere and nothing was written into it.
    bool take_source_cell(cell_position cell, const source_cell& found);

    // The shared-string index the cell refers to now, if it is a shared-string cell.
    std::optional<int64_t> shared_string_index(cell_position cell) const;
    // Whether a style or value was set on the cell.
    bool patched(cell_position cell) const;

    // The style of the row's element when it carries a custom format (the format the row's
    // cells without one of their own show), nothing otherwise.
    std::optional<uint32_t> row_style(uint32_t row) const;
    // Whether the cell's value was replaced in this call.
    bool value_patched(cell_position cell) const {
        const cell_patch* patch = patches_.find(cell);
        return patch && patch->value_set;
    }

    // The relationship ids of the part's tablePart elements, in order: the sheet's tables.
    const std::vector<std::string>& table_part_ids() const { return table_part_ids_; }

    // Style index of the cell (0 when it has none); the column definitions are not consulted.
    uint32_t cell_style(cell_position cell) const;
    // Style of the last column definition covering the column, 0 when none does.
    uint32_t column_style(uint32_t column) const;

    void set_style(cell_position cell, uint32_t style);
    // With `drop_inline_string` the cell's inline string goes, the shared one standing for it.
    void set_shared_string(cell_position cell, uint32_t index, bool drop_inline_string = false);
    // The rows numbered 1 to `last` that no row element has, as ascending stretches.
    std::vector<row_span> rows_without_element(uint32_t last) const;
    // The rows of `column` that a merged range holds, as ascending stretches.
    std::vector<row_span> merged_rows(uint32_t column) const {
        return merged_.rows_in_column(column);
    }
    // Whether a cell of `column` in `rows` was written.
    bool column_patched(uint32_t column, row_span rows) const {
        return patches_.column_patched(column, rows);
    }
    // What rewrite_shared_string() writes into each cell of `rows` of `column`, rows that no row
    // element has and in which no cell of the column was written, at once: one run of them.
    // False, nothing written, when a cell of the column below them was written already.
    bool rewrite_rows_without_element(uint32_t column, row_span rows, uint32_t index,
                                      uint32_t column_style);
    // What a rewrite writes into a cell, its patch looked up once: `column_style` when
    // cell_style() gives 0, as take_column_style() does, then the shared string `index`.
    void rewrite_shared_string(cell_position cell, uint32_t index, uint32_t column_style);

    bool modified() const { return !patches_.empty(); }
    // The part's new bytes, XML declaration first: as segments, the unchanged head and tail
    // being views of the source bytes, or joined. The rows are written in `stretches` pieces on
    // as many threads; 0 chooses by the part's size and the machine's cores.
    base::byte_segments serialize_segments(size_t stretches = 0) const;
    std::string serialize() const;

    // The same bytes for a save that never holds them whole: the head and tail (views of the
    // source, the declaration first) and the rows between them in stretches of about
    // `stretch_bytes` source bytes, each written when asked for, on any thread. With
    // `last_reader`, the save is the last to read the source: each stretch then gives back the
    // pages of the source bytes that only it reads, and the part must not be read again.
    struct streamed_rows {
        base::byte_segments head;
        size_t stretches = 1;
        std::string_view tail;
    };
    streamed_rows stream_rows(size_t stretch_bytes) const;
    void write_stretch(size_t stretch, size_t stretches, bool last_reader, std::string& out) const;

  private:
    // A part held in memory is far below 2^48 bytes (load() refuses one that is not): a row's
    // start shares its 8 bytes with its flags, and a million rows take 24 MB, not 32.
    static constexpr unsigned kBeginBits = sizeof(size_t) < 8 ? 32 : 48;
    static constexpr size_t kMaxPartBytes = ~size_t{0} >> (sizeof(size_t) * 8 - kBeginBits);
    struct row_record {
        int64_t number;
        size_t begin : kBeginBits;
        size_t self_closing : 1;
        size_t has_value : 1;
        size_t invalid_reference : 1;
        size_t cells_ascending : 1;  // each cell's column beyond the one before
        uint32_t start_length;       // of the start tag
        uint32_t length;
    };
    static_assert(sizeof(row_record) == 24, "a row stays packed: a sheet can hold a million");
    struct pending_string {  // a shared-string cell whose emptiness decides its row's value
        uint32_t row;        // in rows_
        int64_t index;
    };
    struct column_definition {
        uint32_t min, max, style;
    };
    // The one pass of load() (worksheet_scan.cpp).
    class scan;

    // Marks the last visited row holding a value through its shared-string cells.
    void find_last_shared_string_value(std::span<const pending_string> pending,
                                       shared_string_probe& probe);
    // The i-th row element by number (stable): rows_[ordered_index(i)].
    size_t ordered_index(size_t i) const { return order_.empty() ? i : order_[i]; }
    const row_record& ordered_row(size_t i) const { return rows_[ordered_index(i)]; }
    row_record& ordered_row(size_t i) { return rows_[ordered_index(i)]; }
    // How many row elements, by number, the row visit takes in, up to the row that ends it.
    size_t visited_rows() const;
    // Calls visit(child) for each child element of the row, in order, until it returns false
    // (worksheet_children.h).
    template <typename Visit>
    void visit_children(const row_record& row, Visit&& visit) const;
    // The same from the child at `pos`, `column` being the column of the cell before it.
    template <typename Visit>
    void visit_children_from(const row_record& row, size_t pos, uint32_t column,
                             Visit&& visit) const;
    std::vector<child_span> row_children(const row_record& row) const;
    // Positions by number (see ordered_row()) of the row elements with this number.
    std::pair<size_t, size_t> rows_range(int64_t number) const {
        // most sheets number their rows once each, in order and without gaps from their first:
        // the row is then where its number says, found inline, without a search
        const size_t count = rows_.size();
        if (count != 0 && order_.empty() && number >= rows_[0].number) {
            const uint64_t guess =  // the difference fits, though it may not in int64_t
                static_cast<uint64_t>(number) - static_cast<uint64_t>(rows_[0].number);
            if (guess < count) {
                const auto at = static_cast<size_t>(guess);  // below a size: fits in 32 bits too
                if (rows_[at].number == number && (at == 0 || rows_[at - 1].number < number) &&
                    (at + 1 == count || rows_[at + 1].number != number)) {
                    return {at, at + 1};
                }
            }
        }
        return rows_range_searched(number);
    }
    // The same for any sheet (worksheet_cells.cpp).
    std::pair<size_t, size_t> rows_range_searched(int64_t number) const;
    // remembers the last one: what it gives stands until the next lookup
    const std::optional<child_span>& find_cell(cell_position cell) const;
    // into `found`, which is reset first: the span is built where it is kept, not copied there
    void find_source_span(cell_position cell, std::optional<child_span>& found) const;
    // The style a found cell's element gives it, 0 when it gives none that reads as a number.
    static uint32_t source_style(const std::optional<child_span>& found);

    // Where a lookup in a row starts: at a cell known to lie at or before the one asked for (its
    // offset and the column of the cell before it), else at the row's first child.
    struct row_resume {
        size_t pos;
        uint32_t column_before;
        bool ascending;  // the row's cells stand in ascending columns: a lookup may stop early
    };
    row_resume resume_point(size_t row_index, uint32_t column) const;
    // Notes, for the row's later lookups of columns beyond it, where the cell of `column` lies.
    void note_cell_position(size_t row_index, uint32_t column, size_t pos) const;
    // What the cell reader needs to know of the names within the sheet data.
    cell_context cells_context() const;
    // A cell as the row walk gives it, in `column`.
    static child_span cell_span(const cell_element& cell, uint32_t column);
    cell_patch& patch_for(cell_position cell);
    // For a cell without one; `source`, when given, is find_cell(cell).
    cell_patch& add_patch(cell_position cell, const std::optional<child_span>* source = nullptr);
    void reserve_patches();  // before the first patch, from the rows the walk visits

    // The writer (worksheet_writer.cpp).
    void write_row(const row_record& row, bool first_of_number, std::string& out) const;
    // The common case of write_row: every patch of the row lands on a cell the row element
    // holds, so the row is its bytes with those cells replaced. False when that does not hold.
    bool write_row_in_place(const row_record& row, std::string& out) const;
    void write_new_cell(const cell_patch& patch, uint32_t row, std::string& out) const;
    void write_patched_cell(const child_span& cell, const cell_patch& patch,
                            std::string& out) const;
    void write_synthesized_row(int64_t number, std::string& out) const;
    // Writes the rows numbered in [from, until): the row elements ordered_row(first) up to
    // ordered_row(last), which are the ones so numbered, the rows only `patched_rows` (those
    // patched in the range) gave, and what stands between them. The stretch from the lowest
    // number begins at the sheet data's start, the one to the highest ends at its end.
    void write_rows(size_t first, size_t last, int64_t from, int64_t until,
                    std::span<const int64_t> patched_rows, std::string& out) const;
    // One stretch of the rows a save writes (worksheet_serialize.cpp): the row elements
    // ordered_row(first) up to ordered_row(last) and the rows numbered in [from, until) that
    // only patches gave.
    struct row_stretch {
        size_t first, last;
        int64_t from, until;
    };
    // The rows in `count` stretches of about as many row elements each; with `split_bytes`, a
    // stretch whose rows that only patches gave would take more is split into stretches of
    // about that many bytes of them.
    std::vector<row_stretch> plan_stretches(size_t count, size_t split_bytes) const;
    void write_stretch(const row_stretch& piece, std::string& out) const;

    std::string_view xml_;
    std::string decoded_;  // the part in UTF-8, when it came in another encoding
    size_t body_begin_ = 0;
    bool readable_ = false;
    bool damaged_before_rows_end_ = false;
    size_t damage_offset_ = 0;
    std::string_view damage_note_;  // why the part could not be scanned at all, when it could not
    std::optional<size_t>
        bad_row_offset_;  // the start tag of the first row whose number does not read
    int64_t declared_rows_ = 0;
    size_t data_content_begin_ = 0, data_content_end_ = 0;
    bool has_sheet_data_ = false;
    std::string prefix_;  // of the sheet data's elements, with its colon
    // the namespaces in scope within the sheet data, and whether names without a prefix are
    // SpreadsheetML's there
    xml::namespace_scope names_;
    bool default_is_main_ = true;
    std::vector<row_record> rows_;
    // rows_ by number, stable; empty when that is their order already, as in most sheets
    std::vector<uint32_t> order_;
    bool rows_in_order_ = true;
    merged_ranges merged_;
    std::vector<column_definition> columns_;
    std::vector<std::string> table_part_ids_;
    // what column_style() found, per column: the definitions are walked once per column
    mutable std::unordered_map<uint32_t, uint32_t> column_styles_;

    // the cell find_cell() found last, as a position and its source element (spans of the
    // source bytes, which patches never change)
    mutable std::optional<std::pair<cell_position, std::optional<child_span>>> found_cell_;

    cell_patches patches_;
    // the stretches stream_rows() laid out, which write_stretch() then writes
    mutable std::vector<row_stretch> stream_plan_;

    // For rows whose cells ascend: where a lookup last stopped in each (the column and offset in
    // the row of the cell reached, packed), so that a walk over many columns of a wide row reads
    // each cell about once, not once per column before it. Made at the first lookup that reads
    // far into a row; a lookup and the column read ahead on another thread may both note, each
    // a true position, so a relaxed atomic is all each needs.
    static constexpr size_t kFarIntoRow = 4096;
    mutable std::atomic<std::atomic<uint64_t>*> resume_points_{nullptr};

    // For long rows whose cells do not ascend, where no look-up can stop early or go on from the
    // last one: each row's cells by column (the first of each column, where it lies and the
    // column of the cell before it), made at the first look-up into the row by whichever thread
    // asks first, and never changed after.
    struct row_cells {
        struct cell_at {
            uint32_t column, offset, column_before;
        };
        std::vector<cell_at> by_column;  // ascending columns
    };
    const row_cells& cells_of_row(size_t row_index) const;
    mutable std::atomic<std::atomic<const row_cells*>*> row_cells_{nullptr};
};

}  // namespace tavrel::workbook
