// Character-level rules of XML text: entity references, escaping for output, and the escaped
// form ECMA-376 uses for characters XML cannot carry (ST_Xstring, "_xHHHH_").
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::xml {

// Appends the character data of raw XML text (entity and character references resolved, line
// ends normalised as an XML processor does). Returns false on a malformed reference; what was
// decoded up to that point has been appended.
bool append_unescaped(std::string_view raw, std::string& out);

// Appends the value of an attribute from its raw bytes as XML reads it: references resolved and
// each literal tab, line end or space a space (a line end written CR LF counts once), while a
// character reference keeps the character it names. False as append_unescaped() gives it.
bool append_attribute_value(std::string_view raw, std::string& out);

// `value` without the white space at its edges (space, tab, line feed, carriage return), which
// XML Schema's boolean and numeric types collapse away.
std::string_view trim_white_space(std::string_view value);

// An attribute value of XML Schema's boolean type (already unescaped): "true" or "1", "false" or
// "0", with any white space at its edges, which the type collapses away; nothing for any other.
std::optional<bool> read_boolean(std::string_view value);

// Whether raw XML text (or an attribute value) holds only well-formed references.
bool references_are_valid(std::string_view raw);

// The length of the reference `rest` starts with when it is one of the five named entities,
// which nearly every reference in a workbook is, with the character it stands for in
// `character`; 0 for any other reference. Inline, for readers that check text as they go.
inline size_t named_reference_length(std::string_view rest, char& character) {
    // each compared at its known length, which the compiler turns into a load or two
    const auto is = [&]<size_t N>(const char(&reference)[N], char stands_for) -> size_t {
        if (rest.size() < N - 1 || std::memcmp(rest.data(), reference, N - 1) != 0) return 0;
        character = stands_for;
        return N - 1;
    };
    if (const size_t length = is("&amp;", '&')) return length;
    if (const size_t length = is("&lt;", '<')) return length;
    if (const size_t length = is("&gt;", '>')) return length;
    if (const size_t length = is("&quot;", '"')) return length;
    return is("&apos;", '\'');
}

// Appends text escaped for element content: & < > as entities; tab, line feed and carriage
// return as character references, so that they survive any reader's normalisation.
void append_escaped_text(std::string_view text, std::string& out);

// Appends text escaped for element content with its layout kept: & < > as entities and a
// carriage return (which a reader would take for a line feed) as a character reference; tabs and
// line feeds stay as they are, and read back as themselves.
void append_escaped_content(std::string_view text, std::string& out);

// Appends text escaped for a double-quoted attribute value.
void append_escaped_attribute(std::string_view text, std::string& out);

// ST_Xstring decoding: "_xHHHH_" stands for the character U+HHHH (a pair of surrogate escapes
// for one astral character); anything else, including a lone surrogate escape, stays as it is.
std::string decode_xstring(std::string_view stored);

// ST_Xstring encoding, the inverse of decode_xstring: every underscore that would start an
// escape is itself escaped as "_x005F_", characters XML 1.0 cannot hold become "_xHHHH_", and
// bytes that are not UTF-8 become U+FFFD. decode_xstring(encode_xstring(t)) == t for valid UTF-8.
std::string encode_xstring(std::string_view text);

// Appends text in its ST_Xstring encoding, escaped for element content: what
// append_escaped_text(encode_xstring(text), out) appends, in one pass.
void append_escaped_xstring(std::string_view text, std::string& out);

}  // namespace tavrel::xml
