// Loading a worksheet: one pass over the part that indexes its rows, merged ranges and column
// styles and finds which rows hold a value; then the row count that the visit of the rows gives.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>

#include "base/always_inline.h"
#include "base/digit_run.h"
#include "platform/large_buffer.h"
#include "sheet/cell_reader.h"
#include "sheet/worksheet.h"
#include "strings/shared_strings.h"
#include "xml/xml_declaration.h"
#include "xml/xml_encoding.h"
#include "xml/xml_part.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

// The readers of the uncommon shapes stay out of the loops that read the common ones.
#if defined(__GNUC__)
#define TAVREL_NOINLINE [[gnu::noinline]]
#else
#define TAVREL_NOINLINE
#endif

namespace tavrel::workbook {

using base::digit_run;
using base::read_digit_run;
using xml::token;
using xml::token_kind;

namespace {

// Four bytes as one word, to compare a short pattern at once.
uint32_t word_at(const char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
constexpr uint32_t word_of(char a, char b, char c, char d) {
    return std::bit_cast<uint32_t>(std::array<char, 4>{a, b, c, d});
}

// Eight bytes as one word, and the first `n` of them kept: a tag's opening compared at once.
uint64_t long_word_at(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
constexpr uint64_t first_bytes_mask(size_t n) {
    if (n >= 8) return ~uint64_t{0};
    if constexpr (std::endian::native == std::endian::little) {
        return (uint64_t{1} << (8 * n)) - 1;
    } else {
        return ~(~uint64_t{0} >> (8 * n));
    }
}
constexpr uint64_t long_word_of(std::string_view bytes) {
    std::array<char, 8> word{};
    for (size_t i = 0; i < bytes.size() && i < word.size(); ++i) word[i] = bytes[i];
    return std::bit_cast<uint64_t>(word);
}
// Whether the bytes at `at` (eight of them readable) begin with `pattern`, of at most eight.
TAVREL_ALWAYS_INLINE inline bool starts_with_bytes(const char* at, std::string_view pattern) {
    return (long_word_at(at) & first_bytes_mask(pattern.size())) == long_word_of(pattern);
}

}  // namespace

// The state of the pass, with one handler per element it looks at. A handler that finds the
// part damaged records where and ends the pass.
class worksheet_part::scan {
  public:
    scan(worksheet_part& sheet, std::string_view xml) : sheet_(sheet), xml_(xml) {}

    void run() {
        xml::scanner s(xml_, sheet_.body_begin_);
        while (true) {
            // rows whose names are SpreadsheetML's as they stand
            if (in_sheet_data_ && open_.size() == 2 && sheet_.default_is_main_) {
                const size_t from = s.position();
                const size_t past = read_plain_rows(from);
                if (past != from) s = xml::scanner(xml_, past);
            }
            const token t = s.next();
            if (t.kind == token_kind::error) {
                fail(t.begin);
                return;
            }
            if (t.kind == token_kind::end_of_input) {
                damaged_ = !open_.empty();
                sheet_.damage_offset_ = xml_.size();
                return;
            }
            if ((t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) && row_ &&
                open_.size() == 3) {
                // a row's child: a cell is read whole by the cell reader
                cell_context context = cells_context();
                context.inline_text_wanted = !row_->has_value;
                switch (read_cell(xml_, t.begin, context, cell_, damage_)) {
                    case cell_read::cell:
                        if (cell_.declares_namespaces) declarations_in_rows_ = true;
                        note_cell(*row_, static_cast<uint32_t>(row_ - sheet_.rows_.data()),
                                  last_column_, false);
                        s = xml::scanner(xml_, cell_.end);
                        continue;
                    case cell_read::damaged:
                        fail(damage_);
                        return;
                    case cell_read::cut_short:
                        damaged_ = true;
                        sheet_.damage_offset_ = xml_.size();
                        return;
                    case cell_read::not_a_cell:
                        break;
                }
            }
            const bool go_on = t.kind == token_kind::start_tag   ? on_start(t, false)
                               : t.kind == token_kind::empty_tag ? on_start(t, true)
                               : t.kind == token_kind::end_tag   ? on_end(t)
                                                                 : on_text(t);
            if (!go_on) return;
        }
    }

    bool damaged() const { return damaged_; }
    bool declarations_in_rows() const { return declarations_in_rows_; }
    bool is_worksheet() const { return is_worksheet_; }
    bool sheet_data_closed() const { return sheet_data_closed_; }
    bool rows_announced() const { return rows_announced_; }
    bool merges_valid() const { return merges_valid_; }
    int64_t declared_rows() const { return running_; }
    // shared-string cells of rows not yet known to hold a value, grouped by row
    const std::vector<pending_string>& pending() const { return pending_; }

  private:
    // The sheet data's rows from `pos`, as long as they take the common shape that
    // read_plain_row() knows; where the rows read so far end.
    size_t read_plain_rows(size_t pos) {
        plain_context_ = cells_context();
        while (true) {
            // white space between rows, which needs no token
            const size_t tag = xml::read_plain_text(xml_, pos);
            if (tag == 0 || tag + 4 > xml_.size() ||
                word_at(xml_.data() + tag) != word_of('<', 'r', 'o', 'w')) {
                return pos;
            }
            const size_t past = read_plain_row(tag);
            if (past == 0) return tag;
            pos = past;
        }
    }

    // A row read without tokens, to the same effect as the handlers: unprefixed row, c, v and f
    // elements with plain attributes and text between them. Anything else (an inline string,
    // a comment, CDATA, a reference, another element) leaves the row to the tokenizer, which
    // reads it again from its start: returns 0, having changed nothing. Otherwise the offset
    // just past the row.
    TAVREL_ALWAYS_INLINE size_t read_plain_row(size_t pos) {
        xml::plain_tag tag;
        row_digits digits;
        const bool common_tag = read_common_row_tag(pos, tag, digits);
        if (!common_tag && !read_other_row_tag(pos, tag)) return 0;
        int64_t number = running_;
        bool bad_number = false;
        if (common_tag) {
            number = digits.number;
        } else if (tag.has_first) {
            bad_number = !parse_decimal(tag.first, number);
            if (bad_number) number = running_;
        } else if (number < std::numeric_limits<int64_t>::max()) {
            ++number;
        }
        // the row's digits, for the cells that carry them
        plain_context_.row_digits_mask = common_tag && digits.in_range ? digits.mask : 0;
        plain_context_.row_digits = digits.word;
        plain_context_.row_digits_length = digits.length;
        plain_context_.row_number = static_cast<uint32_t>(digits.number);
        const auto start_length = static_cast<uint32_t>(tag.end - pos);
        row_record row{number, pos & kMaxPartBytes, tag.empty,   false, false,
                       true,   start_length,        start_length};
        const auto row_index = static_cast<uint32_t>(sheet_.rows_.size());
        const size_t pending_before = pending_.size();
        held_count_ = 0;
        const auto refuse = [&] {
            pending_.resize(pending_before);
            return size_t{0};
        };
        uint32_t last_column = 0;
        size_t p = tag.end;
        while (!tag.empty) {
            p = xml::read_plain_text(xml_, p);
            if (p == 0) return refuse();
            if (is_end_tag(p)) {
                p = p + 8 <= xml_.size() && starts_with_bytes(xml_.data() + p, "</row>")
                        ? p + 6
                        : read_other_row_end(p);
                if (p == 0) return refuse();
                row.length = static_cast<uint32_t>(p - pos);
                break;
            }
            // a cell, read whole; anything else (or a cell that declares a namespace) leaves the
            // row to the tokenizer
            plain_context_.inline_text_wanted = !row.has_value;
            if (read_cell(xml_, p, plain_context_, cell_, damage_) != cell_read::cell ||
                cell_.declares_namespaces) {
                return refuse();
            }
            note_cell(row, row_index, last_column, true);
            p = cell_.end;
        }
        // a row known to hold a value needs none of its shared strings looked at
        if (row.has_value) {
            pending_.erase(pending_.begin() + pending_before, pending_.end());
        } else {
            release_held(row_index);
        }
        rows_announced_ = true;
        running_ = number;
        if (bad_number && !sheet_.bad_row_offset_) sheet_.bad_row_offset_ = pos;
        reserve_rows(pos);
        sheet_.rows_.push_back(row);
        last_column_ = last_column;
        return p;
    }

    // The readers that take more steps, for what the short ones leave: kept out of the row's
    // loop, whose variables then stay in registers.

    // A row's start tag read_common_row_tag() leaves.
    TAVREL_NOINLINE bool read_other_row_tag(size_t pos, xml::plain_tag& tag) const {
        return xml::read_plain_tag(xml_, pos, "r", {}, tag) && tag.name == "row";
    }

    TAVREL_NOINLINE size_t read_other_row_end(size_t pos) const {
        return xml::read_plain_end_tag(xml_, pos, "row");
    }

    // The digits of a row's number as its start tag gives them, and the quote after them: most
    // cells of the row carry the same in their references.
    struct row_digits {
        // the bytes compared, and a word no masked bytes equal when there are none to compare
        uint64_t word = ~uint64_t{0};
        uint64_t mask = 0;
        size_t length = 0;  // the digits and the quote
        int64_t number = 0;
        bool in_range = false;  // a number a cell's reference may carry
    };

    // A row's start tag of the form most sheets hold, `<row r="digits">` or with ` spans="..."`
    // (a short value without references) before its end, read in one pass with its number;
    // false at anything else, which read_plain_tag() then reads. The tag is given as
    // read_plain_tag() gives it.
    bool read_common_row_tag(size_t pos, xml::plain_tag& tag, row_digits& digits) const {
        const char* const text = xml_.data();
        // the reads of a fixed length below stay this close to the tag's start
        constexpr size_t kReach = 48;
        if (pos + kReach > xml_.size() || !starts_with_bytes(text + pos, "<row r=\"")) {
            return false;
        }
        const size_t digits_begin = pos + 8;
        const digit_run run = read_digit_run(text + digits_begin);
        size_t p = digits_begin + run.count;
        // eight digits or more name no row a cell's reference can carry
        if (run.count == 0 || run.count == 8 || text[p] != '"') return false;
        const int64_t number = run.value;
        const size_t length = p + 1 - digits_begin;
        const uint64_t mask = first_bytes_mask(length);
        digits = {long_word_at(text + digits_begin) & mask, mask, length, number,
                  number >= 1 && number <= kMaxRow};
        tag.first = std::string_view(text + digits_begin, p - digits_begin);
        ++p;
        if (starts_with_bytes(text + p, " spans=\"")) {
            // the value's quote no further than leaves the tag's end within reach
            p = xml::find_markup_wide(text, p + 8, pos + kReach - 3, '"');
            if (text[p] != '"') return false;
            ++p;
        }
        if (text[p] == '>') {
            tag.empty = false;
            tag.end = p + 1;
        } else if (text[p] == '/' && text[p + 1] == '>') {
            tag.empty = true;
            tag.end = p + 2;
        } else {
            return false;
        }
        tag.name = std::string_view(text + pos + 1, 3);
        tag.has_first = true;
        tag.has_second = tag.has_third = false;
        return true;
    }

    // What the cell just read (cell_) tells of its row: its column, after `last_column`
    // where its reference is missing (an invalid one marks the row), and whether it makes the
    // row hold a value, or leaves that to the shared strings it refers to (held back with
    // `hold`, until the row is known to need them).
    TAVREL_ALWAYS_INLINE void note_cell(row_record& row, uint32_t row_index, uint32_t& last_column,
                                        bool hold) {
        const cell_element& cell = cell_;
        if (cell.has_reference && !cell.position) row.invalid_reference = true;
        const uint32_t column = cell.position ? cell.position->column : last_column + 1;
        if (column <= last_column) row.cells_ascending = false;
        last_column = column;
        if (row.has_value) return;
        if (cell.has_formula || cell.has_inline_text) {
            row.has_value = true;
            return;
        }
        if (cell.value_count() == 0) return;
        std::string storage;
        const std::string_view type = cell.type_value(storage);
        const bool shared = type == "s";
        if (!shared && type == "inlineStr") return;
        for (size_t i = 0; i < cell.value_count(); ++i) {
            const std::optional<std::string_view> value = cell.value(i);
            if (!value) continue;
            if (!shared) {
                if (!value->empty()) {
                    row.has_value = true;
                    return;
                }
                continue;
            }
            int64_t index = 0;
            // an index of one to eight digits read at once where the value lies in the part (its
            // end tags follow it), any other as parse_decimal() reads it
            const digit_run run = cell.attributes_plain && value->size() <= 8
                                      ? read_digit_run(value->data())
                                      : digit_run{0, 0};
            if (run.count != 0 && run.count == value->size()) {
                index = run.value;
            } else if (!parse_decimal(*value, index)) {
                continue;
            }
            if (hold) {
                hold_string(row_index, index);
            } else {
                pending_.push_back({row_index, index});
            }
        }
    }

    // The names cells are read by: as the sheet data has them while no row declared any.
    cell_context cells_context() const {
        cell_context context{&scope_, scope_.default_is_main(), !declarations_in_rows_, {}};
        if (context.names_known && !sheet_.prefix_.empty()) context.prefix = sheet_.prefix_;
        return context;
    }

    // Once the first rows show how long a row is, room for as many as the rest of the part can
    // hold, so that the index is not copied as it grows: the memory stays reserved only, never
    // touched, for rows that do not come.
    void reserve_rows(size_t row_begin) {
        constexpr size_t kSample = 64;
        std::vector<row_record>& rows = sheet_.rows_;
        if (rows.empty()) first_row_begin_ = row_begin;
        if (rows.size() != kSample || row_begin <= first_row_begin_) return;
        const size_t bytes_per_row = (row_begin - first_row_begin_) / kSample + 1;
        const size_t expected = kSample + (xml_.size() - row_begin) / bytes_per_row;
        // short rows first and long ones later must not make a 32-bit process reserve
        // more than a full sheet's index
        rows.reserve(std::min<size_t>(expected + expected / 8, kMaxRow));
        // in huge pages where offered: a million rows then cost a dozen page faults, not six
        // thousand, and at most one page past the last row is ever touched
        platform::advise_large_buffer(rows.data(), rows.capacity() * sizeof(row_record));
    }

    // The shared-string cells read_usual_cell() finds are held back from pending_ until their
    // row is known to need them: most rows hold a value, and then none do. The cells of a row
    // stay in document order: those held go to pending_ before any other reader adds one.
    void hold_string(uint32_t row_index, int64_t index) {
        if (held_count_ == held_.size()) release_held(row_index);
        held_[held_count_++] = index;
    }
    void release_held(uint32_t row_index) {
        for (size_t i = 0; i < held_count_; ++i) pending_.push_back({row_index, held_[i]});
        held_count_ = 0;
    }

    // Forgets the row's shared-string cells: the search from the end stops at a row holding a
    // value without looking at them.
    void drop_pending_of(const row_record* row) {
        const auto index = static_cast<uint32_t>(row - sheet_.rows_.data());
        while (!pending_.empty() && pending_.back().row == index) pending_.pop_back();
    }

    // Whether the '<' at `at` opens an end tag.
    bool is_end_tag(size_t at) const { return at + 1 < xml_.size() && xml_[at + 1] == '/'; }

    bool fail(size_t offset) {
        damaged_ = true;
        sheet_.damage_offset_ = offset;
        return false;
    }

    bool on_start(const token& t, bool empty) {
        scope_.enter(t.attributes);
        const size_t depth = open_.size();
        // the readers of cells know the namespaces of the sheet data only
        if (in_sheet_data_ && depth >= 2 && xml::declares_namespaces(t.attributes)) {
            declarations_in_rows_ = true;
        }
        const auto is = [&](std::string_view local) { return scope_.is_main(t.name, local); };
        if (depth == 0) {
            is_worksheet_ = is("worksheet");
        } else if (depth == 1 && !sheet_.has_sheet_data_ && is("sheetData")) {
            on_sheet_data(t, empty);
        } else if (depth == 2 && in_sheet_data_ && is("row")) {
            on_row(t, empty);
        } else if (depth == 2 && in_merge_cells_ && is("mergeCell")) {
            on_merge_cell(t);
        } else if (depth == 2 && in_columns_ && is("col")) {
            on_column(t);
        } else if (depth == 2 && in_table_parts_ && is("tablePart")) {
            on_table_part(t);
        } else if (depth == 1 && is("row")) {
            return fail(t.begin);  // rows outside the sheet data cannot be visited
        }
        if (depth == 1) {
            in_merge_cells_ = !empty && is("mergeCells");
            in_columns_ = !empty && is("cols");
            in_table_parts_ = !empty && is("tableParts");
        }
        if (empty) {
            scope_.leave();
        } else {
            open_.push_back(t.name);
        }
        return true;
    }

    void on_sheet_data(const token& t, bool empty) {
        sheet_.has_sheet_data_ = true;
        in_sheet_data_ = !empty;
        sheet_data_closed_ = empty;
        sheet_.data_content_begin_ = sheet_.data_content_end_ = t.end;
        if (!t.prefix().empty()) sheet_.prefix_ = std::string(t.prefix()) + ":";
        sheet_.names_ = scope_.flattened();
        sheet_.default_is_main_ = scope_.default_is_main();
    }

    void on_row(const token& t, bool empty) {
        rows_announced_ = true;
        std::string_view raw;
        std::string storage;
        if (xml::find_attribute_value(t.attributes, "r", raw, storage)) {
            int64_t number;
            if (parse_decimal(raw, number)) {
                running_ = number;
            } else if (!sheet_.bad_row_offset_) {
                sheet_.bad_row_offset_ = t.begin;
            }
        } else if (running_ < std::numeric_limits<int64_t>::max()) {
            ++running_;
        }
        const auto start_length = static_cast<uint32_t>(t.end - t.begin);
        sheet_.rows_.push_back({running_, t.begin & kMaxPartBytes, empty, false, false, true,
                                start_length, start_length});
        last_column_ = 0;
        row_ = empty ? nullptr : &sheet_.rows_.back();
    }

    void on_merge_cell(const token& t) {
        std::string_view raw;
        std::string ref;
        if (xml::find_attribute(t.attributes, "ref", raw)) xml::append_attribute_value(raw, ref);
        if (const auto range = parse_range(ref)) {
            sheet_.merged_.add(*range);
        } else {
            merges_valid_ = false;
        }
    }

    void on_column(const token& t) {
        std::string_view raw;
        std::string storage;
        column_definition def{0, 0, 0};
        const bool ok = xml::find_attribute_value(t.attributes, "min", raw, storage) &&
                        parse_unsigned(raw, def.min) &&
                        xml::find_attribute_value(t.attributes, "max", raw, storage) &&
                        parse_unsigned(raw, def.max);
        if (xml::find_attribute_value(t.attributes, "style", raw, storage) &&
            !parse_unsigned(raw, def.style)) {
            def.style = 0;
        }
        if (ok) sheet_.columns_.push_back(def);
    }

    // A table of the sheet, by its relationship's id (r:id, whatever prefix binds the
    // relationships' namespace); a tablePart without one is kept as an empty id, which names
    // no table that can be read.
    void on_table_part(const token& t) {
        std::string& id = sheet_.table_part_ids_.emplace_back();
        xml::attribute_reader attributes(t.attributes);
        std::string_view name, raw;
        while (attributes.next(name, raw)) {
            const size_t colon = name.find(':');
            if (colon != std::string_view::npos && name.substr(0, colon) != "xmlns" &&
                name.substr(colon + 1) == "id" &&
                in_vocabulary(vocabulary::document_relationships, scope_.namespace_of(name))) {
                id.clear();
                xml::append_unescaped(raw, id);
            }
        }
    }

    bool on_end(const token& t) {
        if (open_.empty() || open_.back() != t.name) return fail(t.begin);
        open_.pop_back();
        scope_.leave();
        const size_t depth = open_.size();
        if (depth == 1) in_merge_cells_ = in_columns_ = in_table_parts_ = false;
        if (depth == 2 && row_) {
            row_->length = static_cast<uint32_t>(t.end - row_->begin);
            if (row_->has_value) drop_pending_of(row_);
            row_ = nullptr;
        } else if (depth == 1 && in_sheet_data_) {
            in_sheet_data_ = false;
            sheet_data_closed_ = true;
            sheet_.data_content_end_ = t.begin;
        }
        return true;
    }

    bool on_text(const token& t) {
        if (open_.empty() && t.kind == token_kind::text &&
            t.value.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            return fail(t.begin);
        }
        return true;
    }

    worksheet_part& sheet_;
    std::string_view xml_;
    std::vector<std::string_view> open_;  // names of the elements open
    bool damaged_ = false;
    bool is_worksheet_ = false;
    bool in_sheet_data_ = false;
    bool sheet_data_closed_ = false;
    bool rows_announced_ = false;
    bool merges_valid_ = true;
    bool in_merge_cells_ = false, in_columns_ = false, in_table_parts_ = false;  // at depth 1
    bool declarations_in_rows_ = false;
    xml::namespace_scope scope_;  // of the elements open
    size_t first_row_begin_ = 0;
    int64_t running_ = 0;         // number of the last row met
    uint32_t last_column_ = 0;    // of the cell before, in the current row
    row_record* row_ = nullptr;   // the row open, while its value is not yet known
    cell_element cell_;           // the cell last read, its storage kept from cell to cell
    cell_context plain_context_;  // of the rows read without tokens
    size_t damage_ = 0;           // where the cell reader found the part malformed
    std::vector<pending_string> pending_;
    std::array<int64_t, 4> held_;  // the first held_count_ held back, of the row being read
    size_t held_count_ = 0;
};

void worksheet_part::load(std::string_view xml, shared_string_probe& probe) {
    const auto utf8 = xml::utf8_view(xml, decoded_);
    if (!utf8 || utf8->size() > kMaxPartBytes) {
        // rows that cannot be read cannot be counted
        damaged_before_rows_end_ = true;
        damage_note_ = !utf8 ? "its encoding cannot be read" : "too large to be read";
        return;
    }
    xml_ = *utf8;
    body_begin_ = skip_xml_declaration(xml_);
    scan pass(*this, xml_);
    pass.run();

    const bool references_valid = std::none_of(
        rows_.begin(), rows_.end(), [](const row_record& r) { return r.invalid_reference; });
    declared_rows_ = pass.declared_rows();
    damaged_before_rows_end_ = pass.damaged() && !pass.sheet_data_closed();
    readable_ = !pass.damaged() && pass.is_worksheet() && has_sheet_data_ && references_valid &&
                pass.merges_valid() && !pass.declarations_in_rows();

    for (size_t i = 1; i < rows_.size(); ++i) {
        if (rows_[i].number <= rows_[i - 1].number) rows_in_order_ = false;
    }
    if (!rows_in_order_) {
        order_.resize(rows_.size());
        std::iota(order_.begin(), order_.end(), 0u);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return rows_[a].number < rows_[b].number; });
    }

    if (pass.rows_announced()) {
        probe.rows_met();
        find_last_shared_string_value(pass.pending(), probe);
    }
}

void worksheet_part::find_last_shared_string_value(std::span<const pending_string> pending,
                                                   shared_string_probe& probe) {
    // Only the last visited row holding a value counts, so rows are evaluated from the end of
    // the visit and the first that holds one ends the search; the rows before it may be left
    // marked as holding none. The pending cells are grouped by row, in document order.
    for (size_t i = visited_rows(); i-- > 0;) {
        row_record& row = ordered_row(i);
        if (row.number < 1) continue;
        if (row.has_value) return;
        auto cells = std::equal_range(
            pending.begin(), pending.end(),
            pending_string{static_cast<uint32_t>(ordered_index(i)), 0},
            [](const pending_string& a, const pending_string& b) { return a.row < b.row; });
        for (auto cell = cells.first; cell != cells.second && !row.has_value; ++cell) {
            row.has_value = !probe.shared_string_is_empty(cell->index);
        }
        if (row.has_value) return;
    }
}

size_t worksheet_part::visited_rows() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const row_record& row = ordered_row(i);
        if (row.number < 1) continue;
        // a sheet has no rows past 1048576, so the visit ends there as at a bad reference
        if (row.number > declared_rows_ || row.number > kMaxRow || row.invalid_reference) return i;
    }
    return rows_.size();
}

fault worksheet_part::count_rows(int32_t& rows) const {
    if (damaged_before_rows_end_ || bad_row_offset_) {
        fault why{damaged_before_rows_end_ ? fault_reason::broken_sheet_xml
                                           : fault_reason::bad_row_number};
        if (!damage_note_.empty()) {
            why.detail = damage_note_;
            return why;
        }
        // a UTF-8 copy of another encoding lacks the part's declaration and mark: its places are
        // not the part's
        if (!decoded_.empty()) return why;
        why.offset = damaged_before_rows_end_ ? damage_offset_ : *bad_row_offset_;
        why.detail = line_and_column(xml_, *why.offset);
        return why;
    }
    int64_t last = 0;
    const size_t visited = visited_rows();
    for (size_t i = 0; i < visited; ++i) {
        const row_record& row = ordered_row(i);
        if (row.number >= 1 && row.has_value) last = row.number;
    }
    rows = static_cast<int32_t>(last);
    return {};
}

}  // namespace tavrel::workbook
