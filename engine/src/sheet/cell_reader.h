// The one reader of a cell element (`<c>`), shared by the scan that loads a sheet, the cell
// look-up and the writer. read_cell() reads the shapes spreadsheet programs write byte by byte;
// anything else it reads with the tokenizer, from the same start, to the same effect. Callers
// never choose how a cell is read.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/always_inline.h"
#include "base/digit_run.h"
#include "cells/cell_ref.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {

// What the names of a row's children mean where the cell stands.
struct cell_context {
    // the namespaces in scope at the cell's row, its own declarations not included
    const xml::namespace_scope* names = nullptr;
    // whether names without a prefix are SpreadsheetML's there
    bool default_is_main = true;
    // Whether names may be read as they stand, without a look-up: unprefixed ones where
    // default_is_main says so, and those under `prefix` (with its colon), which binds
    // SpreadsheetML's namespace, when it is not empty.
    bool names_known = false;
    std::string_view prefix;
    // The digits of the row's number and the quote after them as the row's start tag wrote
    // them, the first `row_digits_mask` bytes of a word (none: a mask of 0), and the row they
    // name: most cells carry the same in their references, compared at once.
    uint64_t row_digits = 0, row_digits_mask = 0;
    size_t row_digits_length = 0;
    uint32_t row_number = 0;
    // Whether cell_element::has_inline_text is wanted (the scan's, of a row not yet known to hold
    // a value): working it out can take a reading of the string.
    bool inline_text_wanted = false;

    bool is_main(std::string_view qualified_name, std::string_view local) const {
        if (qualified_name == local) return default_is_main;
        return names && names->is_main(qualified_name, local);
    }
};

// A cell element as read: where it lies, its attributes as the source writes them, and what its
// content holds.
struct cell_element {
    size_t begin = 0, start_end = 0, end = 0;  // the start tag is [begin, start_end)
    std::string_view name;                     // qualified
    std::string_view attributes;               // raw, between the name and the tag's end
    bool self_closing = false;

    // The reference (r) as XML reads it, and the cell it names; no position when it names none.
    bool has_reference = false;
    std::optional<cell_position> position;
    // The raw values of the first style (s) and type (t) attributes.
    bool has_style = false, has_type = false;
    std::string_view style, type;

    // Whether an element of the cell, the cell's own start tag included, declares a namespace.
    bool declares_namespaces = false;
    bool has_formula = false;
    // Whether the cell holds an inline string (`<is>`) whose text, as XML reads it, is not
    // empty; read only for cells whose type is "inlineStr", where the context wants it.
    bool has_inline_text = false;
    // The cell's content is exactly `<v>` plain text `</v>`, unprefixed: value_text() is then
    // its raw bytes.
    bool value_alone = false;
    // whether the raw values of the start tag's attributes are what XML reads (no reference)
    bool attributes_plain = false;

    // The values (`<v>`) in order, each as XML reads it; one that holds an element has none.
    size_t value_count() const { return value_count_; }
    std::optional<std::string_view> value(size_t i) const {
        if (i != 0) return more_values_[i - 1];
        if (!first_readable_) return std::nullopt;
        return std::string_view(first_value_data_, first_value_size_);
    }

    // The type as XML reads it, in `storage` where its bytes had to be decoded.
    std::string_view type_value(std::string& storage) const;

  private:
    friend class cell_reader;
    void reset() {
        has_reference = has_style = has_type = self_closing = false;
        position.reset();
        style = {};
        type = {};
        declares_namespaces = has_formula = has_inline_text = value_alone = false;
        attributes_plain = false;
        value_count_ = 0;
        if (!more_values_.empty()) more_values_.clear();
        if (!decoded_.empty()) decoded_.clear();
    }
    // the first kept as its parts: the byte-wise readers set them without building an optional
    TAVREL_ALWAYS_INLINE void add_value(const char* data, size_t size) {
        if (value_count_++ == 0) {
            // as two words, each stored on its own: a view copied whole would be read back
            // whole from two narrower stores, which stalls
            first_value_data_ = data;
            first_value_size_ = size;
            first_readable_ = true;
        } else {
            more_values_.emplace_back(std::string_view(data, size));
        }
    }
    void add_value(std::string_view value) { add_value(value.data(), value.size()); }
    void add_unreadable_value() {
        if (value_count_++ == 0) {
            first_readable_ = false;
        } else {
            more_values_.emplace_back(std::nullopt);
        }
    }
    // most cells hold one value at most: it is kept without an allocation
    size_t value_count_ = 0;
    const char* first_value_data_ = nullptr;
    size_t first_value_size_ = 0;
    bool first_readable_ = false;
    std::vector<std::optional<std::string_view>> more_values_;
    std::forward_list<std::string>
        decoded_;  // values whose bytes had to be decoded (they stay put)
};

enum class cell_read {
    cell,        // read into the element
    not_a_cell,  // the element at the position is not SpreadsheetML's `c`
    damaged,     // malformed at `damage_offset`
    cut_short,   // the document ends inside the cell
};

// Reads the cell element starting at `pos` (its '<') in `doc`. An element that is not a cell is
// left unread: not_a_cell.
cell_read read_cell(std::string_view doc, size_t pos, const cell_context& context,
                    cell_element& cell, size_t& damage_offset);

// The tiers, private to read_cell(), the one entry; the byte-wise one is inline, for the loops
// over a sheet's cells.
class cell_reader {
    friend cell_read read_cell(std::string_view doc, size_t pos, const cell_context& context,
                               cell_element& cell, size_t& damage_offset);

    TAVREL_ALWAYS_INLINE static cell_read read(std::string_view doc, size_t pos,
                                               const cell_context& context, cell_element& cell,
                                               size_t& damage_offset) {
        if (context.names_known) {
            // the usual cell sets every field it reads; the other readers start from nothing
            if (context.default_is_main && pos + 1 < doc.size() && doc[pos + 1] == 'c' &&
                read_usual(doc, pos, context, cell)) {
                return cell_read::cell;
            }
            cell.reset();
            // the name as it stands: unprefixed, or under the prefix known to be SpreadsheetML's
            std::optional<std::string_view> prefix;
            if (context.default_is_main && pos + 1 < doc.size() && doc[pos + 1] == 'c') {
                prefix = std::string_view{};
            } else if (!context.prefix.empty() && doc.substr(pos + 1).starts_with(context.prefix)) {
                prefix = context.prefix;
            }
            if (prefix && read_known(doc, pos, *prefix, context, cell)) return cell_read::cell;
        }
        cell.reset();
        return read_tokens(doc, pos, context, cell, damage_offset);
    }

  private:
    // The byte-wise tier. `p` walks the bytes; each step checks that it stays inside `doc`.
    struct bytes {
        const char* text;
        size_t size;
        TAVREL_ALWAYS_INLINE bool at(size_t p, char c) const { return p < size && text[p] == c; }
        // `<prefix` + `name` at p, followed by a byte that ends a name: p moved past the name
        TAVREL_ALWAYS_INLINE bool name(size_t& p, std::string_view prefix,
                                       std::string_view local) const {
            const size_t length = prefix.size() + local.size();
            if (size - p <= length) return false;
            // names are short: a loop beats a library call
            const char* at = text + p;
            for (const char c : prefix) {
                if (*at++ != c) return false;
            }
            for (const char c : local) {
                if (*at++ != c) return false;
            }
            if (xml::is_name_char(*at)) return false;
            p += length;
            return true;
        }
        // `</prefix local>` at p: p moved past it
        TAVREL_ALWAYS_INLINE bool end_tag(size_t& p, std::string_view prefix,
                                          std::string_view local) const {
            size_t q = p + 2;
            if (!at(p, '<') || !at(p + 1, '/') || !name(q, prefix, local) || !at(q, '>')) {
                return false;
            }
            p = q + 1;
            return true;
        }
        // plain text up to the next '<' (no reference): p moved to it
        TAVREL_ALWAYS_INLINE bool text_to_tag(size_t& p) const {
            p = xml::find_markup(text, p, size, '<');
            return at(p, '<');
        }
    };

    // The attributes of a tag from `p` (just past its name), each ` name="value"` with one space
    // before it and no reference or '<' in its value, up to `>` or `/>` (a space allowed
    // before them): `p` moved past the tag. `visit(name, value)` sees each attribute.
    template <typename Visit>
    TAVREL_ALWAYS_INLINE static bool read_attributes(const bytes& b, size_t& p, bool& empty,
                                                     Visit&& visit) {
        while (true) {
            if (b.at(p, '>')) {
                empty = false;
                ++p;
                return true;
            }
            if (b.at(p, '/')) {
                if (!b.at(p + 1, '>')) return false;
                empty = true;
                p += 2;
                return true;
            }
            if (!b.at(p, ' ')) return false;
            ++p;
            if (b.at(p, '>') || b.at(p, '/')) continue;
            if (p >= b.size || !xml::is_name_start(b.text[p])) return false;
            const size_t name_begin = p;
            while (++p < b.size && xml::is_name_char(b.text[p])) {
            }
            const std::string_view attribute(b.text + name_begin, p - name_begin);
            if (!b.at(p, '=') || !b.at(p + 1, '"')) return false;
            // a declaration changes what names mean: the tokenizer's reader decides
            if (attribute.starts_with("xmlns")) return false;
            p += 2;
            const size_t value_begin = p;
            p = xml::find_markup(b.text, p, b.size, '"');
            if (!b.at(p, '"')) return false;
            visit(attribute, std::string_view(b.text + value_begin, p - value_begin));
            ++p;
        }
    }

    // A child `<prefix local ...>` plain text `</prefix local>` (or empty) from `p`, past its
    // opening's name: its text (nothing for an empty one), `p` moved past it.
    TAVREL_ALWAYS_INLINE static bool read_text_child(const bytes& b, size_t& p,
                                                     std::string_view prefix,
                                                     std::string_view local,
                                                     std::optional<std::string_view>& text) {
        bool empty = false;
        if (!read_attributes(b, p, empty, [](std::string_view, std::string_view) {})) return false;
        if (empty) {
            text.reset();
            return true;
        }
        const size_t text_begin = p;
        if (!b.text_to_tag(p)) return false;
        text = std::string_view(b.text + text_begin, p - text_begin);
        return b.end_tag(p, prefix, local);
    }

    // A cell's reference as parse_cell_name() reads it, the form sheets write (one to three
    // capitals, then one to seven digits) read inline.
    TAVREL_ALWAYS_INLINE static std::optional<cell_position> read_reference(std::string_view name) {
        const size_t size = name.size();
        size_t i = 0;
        uint32_t column = 0, row = 0;
        for (; i < size && i < 3 && name[i] >= 'A' && name[i] <= 'Z'; ++i) {
            column = column * 26 + static_cast<uint32_t>(name[i] - 'A' + 1);
        }
        const size_t digits = i;
        for (; i < size && i - digits < 7 && name[i] >= '0' && name[i] <= '9'; ++i) {
            row = row * 10 + static_cast<uint32_t>(name[i] - '0');
        }
        if (i != size || digits == 0 || i == digits) return parse_cell_name(name);
        if (column > kMaxColumn || row < 1 || row > kMaxRow) return std::nullopt;
        return cell_position{row, column};
    }

    // Four bytes as one word, to compare a short pattern at once.
    TAVREL_ALWAYS_INLINE static uint32_t word_at(const char* at) {
        uint32_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    static constexpr uint32_t word_of(char a, char b, char c, char d) {
        return std::bit_cast<uint32_t>(std::array<char, 4>{a, b, c, d});
    }

    // The cell most sheets hold, in the fewest steps: `<c r="A1"`, then at most ` s="digits"`
    // and ` t="letters"`, closing at once or followed by `<f>text</f>` and `<v>text</v>`, each
    // or both in that order, and `</c>`. False at anything else, the element left as it was
    // found for read_known().
    TAVREL_ALWAYS_INLINE static bool read_usual(std::string_view doc, size_t pos,
                                                const cell_context& context, cell_element& cell) {
        const char* const text = doc.data();
        const size_t size = doc.size();
        // the fixed reads below, up to the first child's opening, stay this close to the start
        constexpr size_t kReach = 64;
        if (size - pos < kReach || word_at(text + pos) != word_of('<', 'c', ' ', 'r') ||
            text[pos + 4] != '=' || text[pos + 5] != '"') {
            return false;
        }
        size_t p = pos + 6;
        uint32_t column = 0, row = 0;
        const size_t letters = p;
        for (; p < letters + 3 && text[p] >= 'A' && text[p] <= 'Z'; ++p) {
            column = column * 26 + static_cast<uint32_t>(text[p] - 'A' + 1);
        }
        const size_t digits = p;
        uint64_t digits_word;
        std::memcpy(&digits_word, text + p, sizeof digits_word);
        if (context.row_digits_mask != 0 &&
            (digits_word & context.row_digits_mask) == context.row_digits) {
            // the row's own digits and the quote
            row = context.row_number;
            p += context.row_digits_length;
            if (digits == letters) return false;
        } else {
            // one to seven digits, read at once (the look-up knows no row's digits)
            const base::digit_run run = base::read_digit_run(text + p);
            if (run.count == 0 || run.count == 8 || digits == letters) return false;
            row = run.value;
            p += run.count;
            if (text[p] != '"') return false;
            ++p;
        }
        bool has_style = false, has_type = false, empty = false;
        std::string_view style, type;
        for (int attributes = 0;; ++attributes) {
            if (text[p] == '>') {
                ++p;
                break;
            }
            if (text[p] == '/') {
                if (text[p + 1] != '>') return false;
                empty = true;
                p += 2;
                break;
            }
            if (attributes == 2) return false;
            const uint32_t word = word_at(text + p);
            const size_t value_begin = p + 4;
            const bool is_style = word == word_of(' ', 's', '=', '"');
            if (!is_style && word != word_of(' ', 't', '=', '"')) return false;
            for (p = value_begin; p < value_begin + 12 && xml::is_name_char(text[p]); ++p) {
            }
            if (text[p] != '"') return false;
            const std::string_view value(text + value_begin, p - value_begin);
            ++p;
            if (is_style && !has_style) {
                has_style = true;
                style = value;
            } else if (!is_style && !has_type) {
                has_type = true;
                type = value;
            }
        }
        const size_t start_end = p;
        bool formula = false, value_alone = false;
        size_t value_begin = 0, value_size = 0;
        bool has_value = false;
        if (!empty) {
            constexpr uint32_t kOpenMask = word_of('\xff', '\xff', '\xff', 0);
            if ((word_at(text + p) & kOpenMask) == word_of('<', 'f', '>', 0)) {
                const size_t q = xml::find_markup_wide(text, p + 3, size, '<');
                if (size - q < 8 || word_at(text + q) != word_of('<', '/', 'f', '>')) return false;
                formula = true;
                p = q + 4;
            }
            if ((word_at(text + p) & kOpenMask) == word_of('<', 'v', '>', 0)) {
                // most values are short numbers: past their digits at once, where eight bytes
                // can be read (after a formula the value may stand near the part's end)
                size_t q = p + 3;
                if (size - q >= 8) q += base::read_digit_run(text + q).count;
                if (q >= size || text[q] != '<') q = xml::find_markup_wide(text, q, size, '<');
                if (size - q < 8 || word_at(text + q) != word_of('<', '/', 'v', '>')) return false;
                value_begin = p + 3;
                value_size = q - p - 3;
                has_value = true;
                value_alone = !formula;
                p = q + 4;
            }
            if (size - p < 4 || word_at(text + p) != word_of('<', '/', 'c', '>')) return false;
            p += 4;
        }
        cell.self_closing = empty;
        cell.declares_namespaces = cell.has_inline_text = false;
        cell.value_count_ = 0;
        cell.begin = pos;
        cell.start_end = start_end;
        cell.end = p;
        // views made in place: substr() checks its bounds again, and is not always inlined
        cell.name = std::string_view(text + pos + 1, 1);
        cell.attributes = std::string_view(text + pos + 2, start_end - (empty ? 2 : 1) - pos - 2);
        cell.attributes_plain = true;
        cell.has_reference = true;
        if (column > kMaxColumn || row < 1 || row > kMaxRow) {
            cell.position.reset();
        } else {
            cell.position = cell_position{row, column};
        }
        cell.has_style = has_style;
        cell.style = style;
        cell.has_type = has_type;
        cell.type = type;
        cell.has_formula = formula;
        cell.value_alone = value_alone;
        if (has_value) cell.add_value(text + value_begin, value_size);
        return true;
    }

    // An inline string from `pos`, `q` just past its name: `q` moved past it. Most are
    // `<is><t ...>text</t></is>`, or runs whose first one holds text; any other is read whole for
    // its text, where that is wanted.
    static bool read_inline_string(std::string_view doc, size_t pos, size_t& q,
                                   std::string_view prefix, const cell_context& context,
                                   bool text_wanted, cell_element& cell);

    TAVREL_ALWAYS_INLINE static bool read_known(std::string_view doc, size_t pos,
                                                std::string_view prefix,
                                                const cell_context& context, cell_element& cell) {
        const bytes b{doc.data(), doc.size()};
        size_t p = pos + 1;
        if (!b.at(pos, '<') || !b.name(p, prefix, "c")) return false;
        cell.begin = pos;
        cell.name = doc.substr(pos + 1, p - pos - 1);
        const size_t attributes_begin = p;
        std::string_view reference;
        const bool tag_read = read_attributes(b, p, cell.self_closing,
                                              [&](std::string_view name, std::string_view value) {
                                                  if (name.size() != 1) return;
                                                  if (name[0] == 'r' && !cell.has_reference) {
                                                      cell.has_reference = true;
                                                      reference = value;
                                                  } else if (name[0] == 's' && !cell.has_style) {
                                                      cell.has_style = true;
                                                      cell.style = value;
                                                  } else if (name[0] == 't' && !cell.has_type) {
                                                      cell.has_type = true;
                                                      cell.type = value;
                                                  }
                                              });
        if (!tag_read) return false;
        cell.start_end = p;
        cell.attributes_plain = true;
        cell.attributes =
            doc.substr(attributes_begin, p - (cell.self_closing ? 2 : 1) - attributes_begin);
        // the raw reference is the value: it holds no reference
        if (cell.has_reference) cell.position = read_reference(reference);
        if (cell.self_closing) {
            cell.end = p;
            return true;
        }
        const bool inline_text_wanted =
            context.inline_text_wanted && cell.has_type && cell.type == "inlineStr";
        bool only_value = true;
        size_t children = 0;
        std::optional<std::string_view> text;
        while (true) {
            if (b.end_tag(p, prefix, "c")) break;
            ++children;
            size_t q = p + 1;
            if (!b.at(p, '<')) return false;
            if (b.name(q, prefix, "v")) {
                if (!read_text_child(b, q, prefix, "v", text)) return false;
                // an empty value element holds no value
                if (text) cell.add_value(*text);
                only_value = only_value && text && prefix.empty() && q - p == text->size() + 7;
            } else if (b.name(q, prefix, "f")) {
                if (!read_text_child(b, q, prefix, "f", text)) return false;
                cell.has_formula = true;
                only_value = false;
            } else if (b.name(q, prefix, "is")) {
                if (!read_inline_string(doc, p, q, prefix, context, inline_text_wanted, cell)) {
                    return false;
                }
                only_value = false;
            } else {
                return false;
            }
            p = q;
        }
        cell.value_alone = only_value && children == 1;
        cell.end = p;
        return true;
    }

    // The tokenizer's tier: any well-formed cell, read to the same effect as the tier above.
    static cell_read read_tokens(std::string_view doc, size_t pos, const cell_context& context,
                                 cell_element& cell, size_t& damage_offset);
};

TAVREL_ALWAYS_INLINE inline cell_read read_cell(std::string_view doc, size_t pos,
                                                const cell_context& context, cell_element& cell,
                                                size_t& damage_offset) {
    return cell_reader::read(doc, pos, context, cell, damage_offset);
}

}  // namespace tavrel::workbook
