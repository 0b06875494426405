// A forward-only XML tokenizer over a document held in memory. It allocates nothing, checks
// the syntax of each token as it goes (names, attribute quoting, references) and leaves
// nesting to its caller, which knows which elements it cares about. Used for the large parts
// (worksheets, shared strings), where building a tree would cost too much memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/always_inline.h"
#include "base/byte_search.h"

namespace tavrel::xml {

// Character classes by byte, looked up once per byte in the hot loops.
enum : uint8_t {
    kNameStart = 1,
    kNameChar = 2,
    kSpace = 4,
    kMarkup = 8,  // '<' and '&', which end plain text
    kDoubleQuote = 16,
    kSingleQuote = 32,
};

constexpr std::array<uint8_t, 256> make_character_classes() {
    std::array<uint8_t, 256> classes{};
    for (unsigned c = 0; c < 256; ++c) {
        const bool start =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        classes[c] =
            static_cast<uint8_t>((start ? kNameStart : 0) | (name ? kNameChar : 0) |
                                 (space ? kSpace : 0) | (c == '<' || c == '&' ? kMarkup : 0) |
                                 (c == '"' ? kDoubleQuote : 0) | (c == '\'' ? kSingleQuote : 0));
    }
    return classes;
}
inline constexpr std::array<uint8_t, 256> kCharacterClasses = make_character_classes();

inline bool is_name_start(char c) {
    return kCharacterClasses[static_cast<unsigned char>(c)] & kNameStart;
}
inline bool is_name_char(char c) {
    return kCharacterClasses[static_cast<unsigned char>(c)] & kNameChar;
}
inline bool is_space(char c) {
    return kCharacterClasses[static_cast<unsigned char>(c)] & kSpace;
}

enum class token_kind {
    start_tag,    // <name ...>
    empty_tag,    // <name .../>
    end_tag,      // </name>
    text,         // character data (raw, references unresolved)
    cdata,        // <![CDATA[...]]>; `value` is the content
    comment,      // <!--...-->
    instruction,  // <?...?>, the XML declaration included
    end_of_input,
    error,
};

struct token {
    token_kind kind = token_kind::end_of_input;
    size_t begin = 0;             // offset of the token's first byte
    size_t end = 0;               // offset just past it
    std::string_view name;        // qualified name of a tag
    std::string_view attributes;  // raw attribute text of a start or empty tag
    std::string_view value;       // text, CDATA content

    std::string_view local_name() const;  // name without its prefix
    std::string_view prefix() const;      // "x" for "x:c", empty without a prefix
};

class scanner {
  public:
    explicit scanner(std::string_view document, size_t position = 0)
        : doc_(document), pos_(position) {}

    token next();
    size_t position() const { return pos_; }
    std::string_view document() const { return doc_; }

  private:
    token fail(size_t at);
    std::string_view doc_;
    size_t pos_;
    bool failed_ = false;
};

// Readers of a known shape (the rows of a worksheet) read tags and text with these instead of
// the scanner, which costs a token per step. Each accepts only what the scanner accepts and
// yields the same names and raw values; each refuses (returns false) at anything it leaves to
// the scanner (a reference, a '<' in a value, a malformed tag, a namespace declaration), which
// then reads the same bytes again and decides.

// Where the first '<', '&' or `stop` (a quote, or '<' for text) lies from `pos`, `size` when none
// does: sixteen bytes a step where the processor allows, from the first.
TAVREL_ALWAYS_INLINE inline size_t find_markup_wide(const char* text, size_t pos, size_t size,
                                                    char stop) {
    return base::find_first_of(text, pos, size, '<', '&', stop);
}

// The same, the first bytes one by one: most values and texts of a sheet are short.
inline size_t find_markup(const char* text, size_t pos, size_t size, char stop) {
    uint8_t stop_classes = kMarkup;
    if (stop == '"') stop_classes |= kDoubleQuote;
    if (stop == '\'') stop_classes |= kSingleQuote;
    for (const size_t short_end = std::min(size, pos + 8); pos < short_end; ++pos) {
        if (kCharacterClasses[static_cast<unsigned char>(text[pos])] & stop_classes) return pos;
    }
    return find_markup_wide(text, pos, size, stop);
}

// An attribute's name, its '=' and its opening quote at `p`, spaces allowed around the '=': the
// name and the quote, with `p` just past the quote; false where no attribute starts there.
TAVREL_ALWAYS_INLINE inline bool read_attribute_start(const char* text, size_t size, size_t& p,
                                                      std::string_view& name, char& quote) {
    if (p >= size || !is_name_start(text[p])) return false;
    const size_t name_begin = p;
    while (++p < size && is_name_char(text[p])) {
    }
    name = std::string_view(text + name_begin, p - name_begin);
    while (p < size && is_space(text[p])) ++p;
    if (p >= size || text[p] != '=') return false;
    ++p;
    while (p < size && is_space(text[p])) ++p;
    if (p >= size || (text[p] != '"' && text[p] != '\'')) return false;
    quote = text[p++];
    return true;
}

// A start or empty tag at `pos` and the raw values of the first attributes named `first`,
// `second` and `third`.
struct plain_tag {
    std::string_view name;
    size_t end = 0;  // just past the tag
    bool empty = false;
    bool has_first = false, has_second = false, has_third = false;
    std::string_view first, second, third;
};
TAVREL_ALWAYS_INLINE inline bool read_plain_tag(std::string_view doc, size_t pos,
                                                std::string_view first, std::string_view second,
                                                plain_tag& tag, std::string_view third = {}) {
    const char* const text = doc.data();
    const size_t size = doc.size();
    size_t p = pos + 1;
    if (p >= size || !is_name_start(text[p])) return false;
    while (++p < size && is_name_char(text[p])) {
    }
    tag.name = std::string_view(text + pos + 1, p - pos - 1);
    tag.has_first = tag.has_second = tag.has_third = false;
    for (;;) {
        const size_t spaces_begin = p;
        while (p < size && is_space(text[p])) ++p;
        if (p >= size) return false;
        if (text[p] == '>') {
            tag.empty = false;
            tag.end = p + 1;
            return true;
        }
        if (text[p] == '/') {
            if (p + 1 >= size || text[p + 1] != '>') return false;
            tag.empty = true;
            tag.end = p + 2;
            return true;
        }
        std::string_view name;
        char quote = 0;
        if (p == spaces_begin || !read_attribute_start(text, size, p, name, quote)) return false;
        // a namespace declaration changes what the names mean: the scanner's readers decide
        if (name.starts_with("xmlns")) return false;
        const size_t value_begin = p;
        p = find_markup(text, p, size, quote);
        if (p >= size || text[p] != quote) return false;
        const std::string_view value(text + value_begin, p - value_begin);
        ++p;
        if (!tag.has_first && name == first) {
            tag.has_first = true;
            tag.first = value;
        } else if (!tag.has_second && name == second) {
            tag.has_second = true;
            tag.second = value;
        } else if (!tag.has_third && name == third) {
            tag.has_third = true;
            tag.third = value;
        }
    }
}

// The end tag `</name>` at `pos`: the offset just past it, or 0.
inline size_t read_plain_end_tag(std::string_view doc, size_t pos, std::string_view name) {
    const size_t size = doc.size();
    size_t p = pos + 2 + name.size();
    if (p > size) return 0;
    // names are short: a loop beats a library call
    for (size_t i = 0; i < name.size(); ++i) {
        if (doc[pos + 2 + i] != name[i]) return 0;
    }
    if (p < size && is_name_char(doc[p])) return 0;
    while (p < size && is_space(doc[p])) ++p;
    return p < size && doc[p] == '>' ? p + 1 : 0;
}

// Character data from `pos` to the next '<', which must come before the end and no reference
// before it: where that '<' lies, or 0.
inline size_t read_plain_text(std::string_view doc, size_t pos) {
    // most often there is none: the next tag follows at once
    if (pos < doc.size() && doc[pos] == '<') return pos;
    const size_t p = find_markup(doc.data(), pos, doc.size(), '<');
    return p < doc.size() && doc[p] == '<' ? p : 0;
}

// The end of the element whose start tag, named `name`, ends at `pos`, read without tokens: the
// offset just past its end tag, or 0 where its content holds anything but plain start, end and
// empty tags and text (a comment, CDATA, an instruction, a tag read_plain_tag() refuses, nesting
// deeper than it follows) or is damaged. skip_element() then reads the element and decides; where
// this reader answers, it gives what skip_element() gives.
size_t skip_plain_element(std::string_view doc, size_t pos, std::string_view name);

// Iterates the attributes of a tag's raw attribute text.
class attribute_reader {
  public:
    explicit attribute_reader(std::string_view raw) : raw_(raw) {}
    // Reads the next attribute; false at the end or on a syntax error (see failed()).
    bool next(std::string_view& qualified_name, std::string_view& raw_value);
    bool failed() const { return failed_; }

  private:
    std::string_view raw_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Raw value of the attribute with this qualified name, or false when absent.
bool find_attribute(std::string_view raw_attributes, std::string_view qualified_name,
                    std::string_view& raw_value);

// The value of the attribute with this qualified name as XML reads it (see
// append_attribute_value()): the raw bytes where they are the value, else the value decoded
// into `storage`. False when absent.
bool find_attribute_value(std::string_view raw_attributes, std::string_view qualified_name,
                          std::string_view& value, std::string& storage);

// The value of an attribute from its raw bytes, as find_attribute_value() gives it.
std::string_view attribute_value(std::string_view raw_value, std::string& storage);

std::string_view local_part(std::string_view qualified_name);

// Appends ` name="raw value"` as it was read, in single quotes when the value holds a double one.
void append_raw_attribute(std::string_view qualified_name, std::string_view raw_value,
                          std::string& out);

// Whether the rest of the document from the scanner's position holds only white space,
// comments and processing instructions: what may follow the root element.
bool only_misc_remains(scanner& s);

// Whether a document (its declaration skipped or not) is well-formed as this scanner sees it:
// one root element, properly nested, with only white space, comments and processing
// instructions around it. A DOCTYPE, a malformed or unknown reference and a document cut short
// all fail.
bool is_well_formed(std::string_view document);
// Where the scanner stops finding such a document well formed: the token it stopped at, or just
// past it; nothing when it is well formed.
std::optional<size_t> first_malformed(std::string_view document);

// Skips the whole element whose start tag `start` was just read (its end tag included).
// Returns false on a syntax error or a mismatched end tag.
bool skip_element(scanner& s, const token& start);

// The text of the element whose start tag `start` the scanner just read, as XML reads it: its
// character data, references resolved, and its CDATA joined in order, comments and processing
// instructions skipped; the scanner is left past its end tag. Nothing where the element holds
// another element or is damaged: a value is read whole or not at all.
std::optional<std::string> read_element_text(scanner& s, const token& start);

}  // namespace tavrel::xml
