// The fast reader of string items (read_string_item()'s first try): items in the shapes
// spreadsheet programs write, read in literal steps without tokens. An item of plain text
// elements and runs, each run of a properties element made of empty elements and one text
// element, and the phonetic runs and properties East Asian locales add. Anything else ends the
// read, and the general reader takes the item. Only string_item.h includes this.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/always_inline.h"
#include "base/byte_search.h"
#include "cells/font_size.h"
#include "strings/string_item.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook::detail {

// Whether a byte is white space as XML counts it.
inline bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// A cursor over an item's bytes that accepts only exact pieces of markup; anything it does not
// expect ends the read, and the general reader takes the item. `Prefixed`: the item's elements
// all carry one prefix (`x:`), the same as its root's; else none.
template <bool Prefixed>
class item_cursor {
  public:
    // A cursor at `pos` of `xml`, which it never reads past, for elements named with `prefix`
    // (its colon included; empty unless Prefixed).
    explicit item_cursor(std::string_view xml, size_t pos = 0, std::string_view prefix = {})
        : xml_(xml),
          pos_(pos),
          prefix_(prefix),
          property_limit_(xml.size() >= kPropertyLookahead + prefix.size()
                              ? xml.size() - kPropertyLookahead - prefix.size() + 1
                              : 0) {}

    bool at_end() const { return pos_ == xml_.size(); }
    size_t position() const { return pos_; }
    // Steps over white space, which the general reader takes for text between elements.
    TAVREL_ALWAYS_INLINE void skip_space() {
        while (pos_ < xml_.size() && is_space(xml_[pos_])) ++pos_;
    }
    // Takes a tag given as a literal without prefix (`<r>`, `</t>`, `<rPh`): as it stands, or
    // with the item's prefix after its `<` or `</`.
    template <size_t N>
    TAVREL_ALWAYS_INLINE bool take_tag(const char (&tag)[N]) {
        if constexpr (!Prefixed) {
            return take(tag);
        } else {
            const size_t open = tag[1] == '/' ? 2 : 1;
            const size_t rest = N - 1 - open;
            const size_t length = open + prefix_.size() + rest;
            const char* const p = xml_.data() + pos_;
            if (xml_.size() - pos_ < length || std::memcmp(p, tag, open) != 0 ||
                std::memcmp(p + open, prefix_.data(), prefix_.size()) != 0 ||
                std::memcmp(p + open + prefix_.size(), tag + open, rest) != 0) {
                return false;
            }
            pos_ += length;
            return true;
        }
    }
    // Takes an item's end tag `root_end`; with none, whether the cursor is at its end.
    TAVREL_ALWAYS_INLINE bool take_root_end(std::string_view root_end) {
        if (root_end.empty()) return at_end();
        if constexpr (!Prefixed) {
            // `</si>` or `</is>`: five bytes compared at once
            constexpr size_t kLength = 5;
            if (xml_.size() - pos_ < kLength ||
                std::memcmp(xml_.data() + pos_, root_end.data(), kLength) != 0) {
                return false;
            }
            pos_ += kLength;
            return true;
        } else {
            if (xml_.size() - pos_ < root_end.size() ||
                std::memcmp(xml_.data() + pos_, root_end.data(), root_end.size()) != 0) {
                return false;
            }
            pos_ += root_end.size();
            return true;
        }
    }
    template <size_t N>
    TAVREL_ALWAYS_INLINE bool at_tag(const char (&tag)[N]) {
        const size_t start = pos_;
        const bool found = take_tag(tag);
        pos_ = start;
        return found;
    }
    // Takes `piece`, a literal, when the bytes at the cursor are exactly it (compared with the
    // literal's length known, so without a call).
    template <size_t N>
    TAVREL_ALWAYS_INLINE bool take(const char (&piece)[N]) {
        if (!at(piece)) return false;
        pos_ += N - 1;
        return true;
    }
    // (the compare of a literal's known length is compiled into a few loads compared with the
    // literal's bytes as constants)
    template <size_t N>
    TAVREL_ALWAYS_INLINE bool at(const char (&piece)[N]) const {
        constexpr size_t length = N - 1;
        return xml_.size() - pos_ >= length && same_bytes<length>(xml_.data() + pos_, piece);
    }

    // Whether the `Length` bytes at `p` are those of `piece`, compared a word at a time: the
    // compiler calls the library's memcmp for most literals' lengths, which costs more than the
    // compare, and the literal's words become constants once this is inlined.
    template <size_t Length>
    TAVREL_ALWAYS_INLINE static bool same_bytes(const char* p, const char* piece) {
        size_t i = 0;
        for (; i + 8 <= Length; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, piece + i, 8);
            if (a != b) return false;
        }
        if constexpr (Length % 8 >= 4) {
            uint32_t a, b;
            std::memcpy(&a, p + i, 4);
            std::memcpy(&b, piece + i, 4);
            if (a != b) return false;
            i += 4;
        }
        for (; i < Length; ++i) {
            if (p[i] != piece[i]) return false;
        }
        return true;
    }

    // An empty element without prefix whose attributes are double-quoted, each after one space,
    // their values free of references: `<name/>`, `<name attribute="value"/>`, or with more
    // attributes, as `<color theme="1" tint="0.5"/>`. Gives the name, the first attribute and
    // its value, and whether others follow it.
    bool take_empty_element(std::string_view& name, std::string_view& attribute,
                            std::string_view& value, bool& more_attributes) {
        // read on local positions, without the cursor's steps: a run has an element per
        // property, so each step counts
        const char* const text = xml_.data();
        const size_t size = xml_.size();
        // `open` is where the name would start were there no prefix, one byte before it
        size_t open = pos_;
        if constexpr (Prefixed) {
            if (size - open < prefix_.size() + 1 || text[open] != '<' ||
                std::memcmp(text + open + 1, prefix_.data(), prefix_.size()) != 0) {
                return false;
            }
            open += prefix_.size();
        }
        if (size - open < 4 || text[pos_] != '<' || !is_letter(text[open + 1])) return false;
        // the name's and the attribute's ends from one look at the bytes where it is enough
        // (past the name's end the next byte is checked to be a letter before the second is used)
        const base::run_ends ends = base::letters_and_digits_runs(text, open + 1, size);
        const size_t name_end = ends.first;
        size_t attribute_end = ends.second;
        if (name_end + 2 > size) return false;
        name = std::string_view(text + open + 1, name_end - open - 1);
        attribute = value = {};
        more_attributes = false;
        if (text[name_end] == '/') {
            if (text[name_end + 1] != '>') return false;
            pos_ = name_end + 2;
            return true;
        }
        if (!is_space(text[name_end])) return false;
        size_t attribute_begin = name_end + 1;
        while (attribute_begin < size && is_space(text[attribute_begin])) ++attribute_begin;
        // space before the end, as some programs write it (`<b />`)
        if (size - attribute_begin >= 2 && text[attribute_begin] == '/' &&
            text[attribute_begin + 1] == '>') {
            pos_ = attribute_begin + 2;
            return true;
        }
        // the attribute's end was found from the name's on the bytes after one space
        if (attribute_begin != name_end + 1) attribute_end = 0;
        if (attribute_begin >= size || !is_letter(text[attribute_begin])) return false;
        if (attribute_end == 0)
            attribute_end = base::letters_and_digits_end(text, attribute_begin + 1, size);
        if (attribute_end + 2 > size || text[attribute_end] != '=' ||
            text[attribute_end + 1] != '"') {
            return false;
        }
        attribute = std::string_view(text + attribute_begin, attribute_end - attribute_begin);
        // a namespace declaration changes what the name means: the general reader decides
        if (attribute == "xmlns") return false;
        const size_t value_begin = attribute_end + 2;
        // the value ends at its quote; a '<' or a reference before it is left to the general reader
        const size_t value_end = xml::find_markup_wide(text, value_begin, size, '"');
        if (value_end >= size || text[value_end] != '"') return false;
        value = std::string_view(text + value_begin, value_end - value_begin);
        size_t p = value_end + 1;
        if (!further_attributes_end(text, p, size, more_attributes)) return false;
        if (size - p < 2 || text[p] != '/' || text[p + 1] != '>') return false;
        pos_ = p + 2;
        return true;
    }

    // The phonetic runs and properties Excel writes after an item's text in East Asian locales:
    // runs `<rPh sb="0" eb="2"><t>…</t></rPh>`, then `<phoneticPr fontId="1"
    // type="noConversion"/>`, skipped with their texts checked (they are no part of the item's
    // text). False where none starts at the cursor or they have another shape.
    bool skip_phonetic_elements() {
        const size_t start = pos_;
        std::string unused;
        while (take_tag("<rPh")) {
            if (!take_attributes() || !take(">")) return false;
            skip_space();
            if (!take_text_element(false, unused, false)) return false;
            skip_space();
            if (!take_tag("</rPh>")) return false;
            skip_space();
        }
        // the properties as Excel writes them in every item, in one step
        if (take_tag("<phoneticPr fontId=\"1\" type=\"noConversion\"/>")) return true;
        if (take_tag("<phoneticPr") && (!take_attributes() || !take("/>"))) return false;
        return pos_ != start;
    }

    // The attributes of a start or empty tag whose name was just taken, read as
    // take_empty_element() reads them, and the space after them; false where one has another
    // shape.
    bool take_attributes() {
        bool any = false;
        return further_attributes_end(xml_.data(), pos_, xml_.size(), any);
    }

    // What take_common_property() took.
    enum class property { none, other, size, font };

    // One property element of the shapes spreadsheet programs write most, read in a few steps
    // where take_empty_element() would take a dozen: the whole element as one literal where its
    // value is the usual one, else its start up to the value as one literal, then the value up
    // to its quote. Takes only what take_empty_element() reads the same way (a value ending at
    // its quote before any '<' or '&', then "/>"); `size_value` is the value of a size element,
    // whose attribute is "val". With property::none the cursor has not moved, and
    // take_empty_element() decides.
    TAVREL_ALWAYS_INLINE property take_common_property(std::string_view& size_value) {
        // the longest start, a value of fifteen bytes and its end are read without more checks
        if (pos_ >= property_limit_) return property::none;
        const char* p = xml_.data() + pos_;
        if constexpr (Prefixed) {
            // the element's name is compared as if its prefix were not there: `p` is moved on
            // past the prefix, and the tag's '<' is checked here
            if (*p != '<' || std::memcmp(p + 1, prefix_.data(), prefix_.size()) != 0) {
                return property::none;
            }
            p += prefix_.size();
        }
        size_t start = 0;  // the value's offset from `p`
        property found = property::other;
        switch (p[1]) {
            case 'c':
                if (starts_with(p, "<color rgb=\"")) {
                    start = 12;
                } else if (starts_with(p, "<charset val=\"134\"/>")) {
                    return took(20);
                } else if (starts_with(p, "<charset val=\"")) {
                    start = 14;
                } else if (starts_with(p, "<color theme=\"")) {
                    start = 14;
                } else if (starts_with(p, "<condense val=\"")) {
                    start = 15;
                }
                break;
            case 'r':
                if (starts_with(p, "<rFont val=\"")) {
                    start = 12;
                    found = property::font;
                }
                break;
            case 'f':
                if (starts_with(p, "<family val=\"2\"/>")) return took(17);
                if (starts_with(p, "<family val=\"")) start = 13;
                break;
            case 's':
                if (starts_with(p, "<sz val=\"")) {
                    start = 9;
                    found = property::size;
                } else if (starts_with(p, "<scheme val=\"")) {
                    start = 13;
                } else if (starts_with(p, "<strike/>")) {
                    return took(9);
                } else if (starts_with(p, "<shadow/>")) {
                    return took(9);
                }
                break;
            case 'b':
                if (starts_with(p, "<b/>")) return took(4);
                break;
            case 'i':
                if (starts_with(p, "<i/>")) return took(4);
                break;
            case 'u':
                if (starts_with(p, "<u/>")) return took(4);
                break;
            case 'v':
                if (starts_with(p, "<vertAlign val=\"")) start = 16;
                break;
            case 'o':
                if (starts_with(p, "<outline/>")) return took(10);
                break;
            case 'e':
                if (starts_with(p, "<extend val=\"")) start = 13;
                break;
            default:
                break;
        }
        if (start == 0) return property::none;
        // the value ends at its quote, as take_empty_element() reads it; a longer value is left
        // to it
        // (with no stop in the window, the byte just past it is the one looked at: the value
        // ends there when that is its quote, as it does for take_empty_element())
        const size_t length = value_stop(p + start);
        if (!value_end_at(p + start + length)) return property::none;
        size_value = std::string_view(p + start, length);
        pos_ += prefix_.size() + start + length + 3;
        return found;
    }

    // A text element's start tag, its character data and its end tag, or an empty one (`<t/>`,
    // no text), and with `ends_run` the run's end tag after it. With `decode`, its text as the
    // general reader gives it is appended to `out`; without, the text is only checked.
    TAVREL_ALWAYS_INLINE bool take_text_element(bool decode, std::string& out, bool ends_run) {
        if (!take_tag("<t>") && !take_tag("<t xml:space=\"preserve\">")) {
            return take_empty_text() && (!ends_run || take_run_end());
        }
        const size_t begin = pos_;
        if (!decode) return take_checked_text(ends_run);
        // the character data ends at its first '<'; a byte reading it may change ('&', '\r' or
        // the '_' of a "_xHHHH_" escape) is noted
        const base::noted_stop scan =
            base::find_noting(xml_.data(), begin, xml_.size(), '<', '&', '\r', '_');
        pos_ = scan.at;
        const std::string_view raw = xml_.substr(begin, pos_ - begin);
        if (!take_text_end(ends_run)) return false;
        // the common text, without references, line ends or escapes, is itself
        if (!scan.noted) {
            out.append(raw);
            return true;
        }
        return read_character_data(raw, out);
    }

  private:
    // An empty text element, `<t/>` or `<t />`.
    TAVREL_ALWAYS_INLINE bool take_empty_text() {
        if (take_tag("<t/>")) return true;
        const size_t start = pos_;
        if (take_tag("<t") && pos_ < xml_.size() && is_space(xml_[pos_])) {
            skip_space();
            if (take("/>")) return true;
        }
        pos_ = start;
        return false;
    }

    // A text element's end tag, and with `ends_run` the run's after it.
    TAVREL_ALWAYS_INLINE bool take_text_end(bool ends_run) {
        if constexpr (!Prefixed) {
            if (ends_run && take("</t></r>")) return true;
        }
        return take_tag("</t>") && (!ends_run || take_run_end());
    }
    // A run's end tag, after any white space.
    TAVREL_ALWAYS_INLINE bool take_run_end() {
        skip_space();
        return take_tag("</r>");
    }

    // The rest of a text element whose text is not wanted, from its character data: the text's
    // references are checked as the general reader reads them, the named ones as they go.
    TAVREL_ALWAYS_INLINE bool take_checked_text(bool ends_run) {
        const char* const text = xml_.data();
        const size_t size = xml_.size();
        const size_t begin = pos_;
        size_t p = begin;
        bool other_reference = false;
        while ((p = xml::find_markup_wide(text, p, size, '<')) < size && text[p] == '&') {
            char unused = 0;
            const size_t named = xml::named_reference_length(xml_.substr(p), unused);
            other_reference = other_reference || named == 0;
            p += named != 0 ? named : 1;
        }
        pos_ = p;
        if (!take_text_end(ends_run)) return false;
        return !other_reference || xml::references_are_valid(xml_.substr(begin, p - begin));
    }

    // A text element's character data holding a reference, a line end or an escape, checked,
    // and with `decode` appended to `out` as the general reader gives it. Apart from the cursor,
    // so that the cursor stays in registers.
    static bool read_character_data(std::string_view raw, std::string& out) {
        const size_t text_begin = out.size();
        if (!xml::append_unescaped(raw, out)) return false;
        decode_escapes(out, text_begin);
        return true;
    }
    // The "_xHHHH_" escapes of the text from `text_begin` in `out`, decoded.
    static void decode_escapes(std::string& out, size_t text_begin) {
        const std::string_view text = std::string_view(out).substr(text_begin);
        if (text.find("_x") != std::string_view::npos) {
            const std::string decoded = xml::decode_xstring(text);
            out.resize(text_begin);
            out += decoded;
        }
    }

    // The window take_common_property() looks for a value's end in, and the bytes it reads
    // without checking them, from an element's start: the longest start, the window, and the
    // value's end read as a word of four bytes.
    static constexpr size_t kValueWindow = base::kBlockBytes;
    static constexpr size_t kPropertyLookahead = 16 + kValueWindow + 4;

    // Where a value from `p` stops, among its first kValueWindow bytes (all of which can be
    // read): its quote, or a '<' or '&' before it, as xml::find_markup_wide() finds it;
    // kValueWindow when none of them is there.
    static size_t value_stop(const char* p) { return base::find_in_block(p, '"', '<', '&'); }

    // Whether the four bytes at `p` start with a value's end, `"/>`: one compare under a mask.
    TAVREL_ALWAYS_INLINE static bool value_end_at(const char* p) {
        uint32_t bytes = 0;
        std::memcpy(&bytes, p, 4);
        if constexpr (std::endian::native == std::endian::little) {
            return (bytes & 0x00FFFFFFu) == 0x003E2F22u;
        } else {
            return (bytes & 0xFFFFFF00u) == 0x222F3E00u;
        }
    }

    // An attribute after an empty element's first, read as the first is read (a name of letters
    // and digits, `="`, a value free of markup up to its quote), from its name at `p`: the offset
    // past its closing quote, or 0.
    static size_t further_attribute_end(const char* text, size_t p, size_t size) {
        if (p >= size || !is_letter(text[p])) return 0;
        const size_t name_end = base::letters_and_digits_end(text, p + 1, size);
        if (size - name_end < 2 || text[name_end] != '=' || text[name_end + 1] != '"') return 0;
        if (std::string_view(text + p, name_end - p) == "xmlns") return 0;
        const size_t value_end = xml::find_markup_wide(text, name_end + 2, size, '"');
        return value_end < size && text[value_end] == '"' ? value_end + 1 : 0;
    }

    property took(size_t length) {
        pos_ += prefix_.size() + length;
        return property::other;
    }

    // The attributes from `p`, each after white space and read as the first of an empty element
    // is read, and the white space after them: `p` moved past them, and `any` whether there was
    // one; false where one has another shape.
    static bool further_attributes_end(const char* text, size_t& p, size_t size, bool& any) {
        while (p < size && is_space(text[p])) {
            size_t q = p + 1;
            while (q < size && is_space(text[q])) ++q;
            if (q >= size || !is_letter(text[q])) {
                p = q;  // the space before the tag's end
                return true;
            }
            any = true;
            if ((p = further_attribute_end(text, q, size)) == 0) return false;
        }
        return true;
    }

    // Whether the bytes at `p`, of which at least the piece's length can be read, start with
    // `piece`, compared as at() compares.
    // With a prefix, `p` is one byte before the name, and the '<' was checked apart.
    template <size_t N>
    TAVREL_ALWAYS_INLINE static bool starts_with(const char* p, const char (&piece)[N]) {
        if constexpr (Prefixed) {
            return same_bytes<N - 2>(p + 1, piece + 1);
        } else {
            return same_bytes<N - 1>(p, piece);
        }
    }

    static bool is_letter(char c) {
        return static_cast<unsigned char>((static_cast<unsigned char>(c) | 0x20) - 'a') < 26;
    }
    std::string_view xml_;
    size_t pos_ = 0;
    std::string_view prefix_;
    // take_common_property() reads from a position below this (else its bytes are too few)
    size_t property_limit_ = 0;
};

// The run's size from its first size element's value; false for a value holding a line end,
// which the general reader reads otherwise (as an attribute's value, a line end is a space).
TAVREL_ALWAYS_INLINE inline bool read_run_size(std::string_view value, string_piece& piece) {
    if (value.find('\r') != std::string_view::npos) return false;
    piece.own_size = read_font_size(value);
    return true;
}

// The run's font from its first font element's value, which holds no reference; false for a
// value holding a line end, which the general reader reads otherwise.
inline bool read_run_font(std::string_view value, string_piece& piece) {
    if (value.find('\r') != std::string_view::npos) return false;
    piece.font_name = value;
    return true;
}

// A run's property elements from just past `<rPr>` to just past `</rPr>`, and the run's size
// from the first size element: none when that has another attribute or a value that does not
// read as a number. False when the properties have another shape. With `ValuesWanted` false
// (an item read for its end alone) the size and font are not read.
template <bool ValuesWanted, bool Prefixed>
TAVREL_ALWAYS_INLINE inline bool read_run_properties(item_cursor<Prefixed>& c,
                                                     string_piece& piece) {
    using property = typename item_cursor<Prefixed>::property;
    bool size_seen = false, font_seen = false;
    while (true) {
        std::string_view common_value;
        const property found = c.take_common_property(common_value);
        if (found == property::other) continue;
        if constexpr (!ValuesWanted) {
            if (found != property::none) continue;
        }
        if (found == property::size) {
            if (!size_seen && !read_run_size(common_value, piece)) return false;
            size_seen = true;
            continue;
        }
        if (found == property::font) {
            if (!font_seen && !read_run_font(common_value, piece)) return false;
            font_seen = true;
            continue;
        }
        // an end tag is never an empty element, so which is tried first does not matter
        if (c.take_tag("</rPr>")) return true;
        std::string_view name, attribute, value;
        bool more_attributes = false;
        if (!c.take_empty_element(name, attribute, value, more_attributes)) {
            // white space between the elements
            const size_t before = c.position();
            c.skip_space();
            if (c.position() != before) continue;
            return false;
        }
        if constexpr (!ValuesWanted) continue;
        // among several attributes the general reader looks for the value's own
        if (name == "sz" && !size_seen) {
            size_seen = true;
            if (more_attributes) return false;
            if (attribute == "val" && !read_run_size(value, piece)) return false;
        } else if (name == "rFont" && !font_seen) {
            font_seen = true;
            if (more_attributes) return false;
            if (attribute == "val" && !read_run_font(value, piece)) return false;
        }
    }
}

// An item's pieces from just past its root's start tag up to `root_end`, its end tag (`</si>`,
// `</x:si>`), which is taken too, or with no `root_end` up to the cursor's end; each handed to
// `visitor` as read_string_item() hands them: false where the item has another shape.
template <bool Prefixed, typename Visitor>
TAVREL_ALWAYS_INLINE inline bool read_common_content(item_cursor<Prefixed>& c,
                                                     std::string_view root_end, Visitor& visitor) {
    std::string unused;  // stands for the text of a piece that is only checked
    while (true) {
        c.skip_space();
        string_piece piece;
        piece.plain_markup = !Prefixed;
        piece.begin = c.position();
        // the common run first, its start and its properties' start in one step
        bool run_start = false;
        if constexpr (!Prefixed) {
            if (c.take("<r><rPr>")) {
                piece.run = piece.properties = true;
                if (!read_run_properties<Visitor::kValuesWanted>(c, piece)) return false;
                run_start = true;
            }
        }
        if (run_start) {
        } else if (c.take_tag("<r>")) {
            piece.run = true;
            c.skip_space();
            if (c.take_tag("<rPr>")) {
                piece.properties = true;
                if (!read_run_properties<Visitor::kValuesWanted>(c, piece)) return false;
            }
        } else if (c.take_root_end(root_end)) {
            return true;
        } else if (!c.at_tag("<t")) {
            if (!c.skip_phonetic_elements()) return false;
            continue;
        }
        if (piece.run) c.skip_space();
        std::string* const text = visitor.text_for(piece);
        if (!c.take_text_element(text != nullptr, text ? *text : unused, piece.run)) return false;
        piece.end = c.position();
        visitor.piece(piece);
    }
}

// The prefix of an item's root (`x:` of `<x:si>`, its colon included; empty for `<si>`), from
// its start tag `<`…`>` at the start of `xml`, and the root's local name, `si` or `is`: false
// for any other root or a start tag with attributes.
inline bool read_root_tag(std::string_view xml, std::string_view& prefix, bool& shared) {
    const auto letter_or_digit = [](char c) {
        return static_cast<unsigned char>((c | 0x20) - 'a') < 26 ||
               static_cast<unsigned char>(c - '0') < 10;
    };
    size_t name = 1;
    while (name < xml.size() && letter_or_digit(xml[name])) ++name;
    // the letters up to here were the prefix when a colon follows them, else the name
    name = name < xml.size() && xml[name] == ':' && name > 1 ? name + 1 : 1;
    if (xml.size() < name + 3 || xml[0] != '<') return false;
    const std::string_view local = xml.substr(name, 3);
    if (local != "si>" && local != "is>") return false;
    shared = local[0] == 's';
    prefix = xml.substr(1, name - 1);
    return true;
}

template <bool Prefixed, typename Visitor>
bool read_common_pieces_as(std::string_view item_xml, std::string_view prefix, bool shared,
                           Visitor& visitor) {
    // the item ends with its root's end tag, which the pieces are read up to
    const size_t root_end_size = prefix.size() + 5;
    const size_t root_start_size = prefix.size() + 4;
    if (item_xml.size() < root_start_size + root_end_size) return false;
    const std::string_view root_end = item_xml.substr(item_xml.size() - root_end_size);
    if (!root_end.starts_with("</") || root_end.substr(2, prefix.size()) != prefix ||
        root_end.substr(2 + prefix.size()) != (shared ? "si>" : "is>")) {
        return false;
    }
    item_cursor<Prefixed> c(item_xml.substr(0, item_xml.size() - root_end_size), root_start_size,
                            prefix);
    return read_common_content(c, {}, visitor);
}

template <typename Visitor>
bool read_common_pieces(std::string_view item_xml, const xml::namespace_scope& names,
                        Visitor& visitor) {
    std::string_view prefix;
    bool shared = false;
    if (!read_root_tag(item_xml, prefix, shared)) return false;
    if (prefix.empty()) {
        // elements without a prefix are SpreadsheetML's only where no other default is declared
        return names.default_is_main() &&
               read_common_pieces_as<false>(item_xml, prefix, shared, visitor);
    }
    return names.is_main(item_xml.substr(1, prefix.size() + 2), shared ? "si" : "is") &&
           read_common_pieces_as<true>(item_xml, prefix, shared, visitor);
}

// The end of the item whose start tag without attributes, named `qualified_name` (`si`, `x:si`,
// `is`), ends at `pos` in `doc`, read as read_common_pieces() reads an item, its texts only
// checked: the offset just past its end tag, or 0 where it has another shape.
size_t common_item_end(std::string_view doc, size_t pos, std::string_view qualified_name);

}  // namespace tavrel::workbook::detail
