#include "xml/xml_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "base/byte_search.h"
#include "code_points.h"

namespace tavrel::xml {
namespace {

using text::append_utf8;
using text::hex_digit_value;
using text::read_utf8;

using byte_set = std::array<bool, 256>;

constexpr byte_set make_byte_set(std::string_view members) {
    byte_set set{};
    for (const char c : members) set[static_cast<unsigned char>(c)] = true;
    return set;
}

// Where the first byte of `text` from `pos` that belongs to `set` lies, npos when none does.
// One pass over the bytes: find_first_of looks each byte up in its set with a call of its own.
size_t find_first_in(std::string_view text, size_t pos, const byte_set& set) {
    for (; pos < text.size(); ++pos) {
        if (set[static_cast<unsigned char>(text[pos])]) return pos;
    }
    return std::string_view::npos;
}

// Where the first '&' or '\r' of `text` from `pos` lies, npos when none does.
size_t find_reference_or_line_end(std::string_view text, size_t pos) {
    const size_t found = base::find_first_of(text.data(), pos, text.size(), '&', '\r');
    return found < text.size() ? found : std::string_view::npos;
}

constexpr byte_set kTextSpecials = make_byte_set("&<>\t\n\r");
constexpr byte_set kContentSpecials = make_byte_set("&<>\r");
constexpr byte_set kAttributeSpecials = make_byte_set("&<>\"\t\n\r");

bool is_xml_char(char32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (text::is_surrogate(c)) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

// Resolves one reference starting at raw[pos] == '&'. Returns the length consumed, 0 if
// malformed.
size_t decode_reference(std::string_view raw, size_t pos, char32_t& out) {
    char named = 0;
    if (const size_t length = named_reference_length(raw.substr(pos), named)) {
        out = static_cast<unsigned char>(named);
        return length;
    }
    size_t semi = raw.find(';', pos + 1);
    if (semi == std::string_view::npos || semi - pos > 12) return 0;
    std::string_view body = raw.substr(pos + 1, semi - pos - 1);
    if (body.size() >= 2 && body[0] == '#') {
        uint32_t value = 0;
        bool hex = body[1] == 'x';
        std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        for (char c : digits) {
            const int digit = hex ? hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0) return 0;
            value = value * (hex ? 16u : 10u) + static_cast<unsigned>(digit);
            if (value > 0x10FFFF) return 0;
        }
        if (!is_xml_char(value)) return 0;
        out = value;
        return semi - pos + 1;
    }
    return 0;  // the named entities were matched above
}

// "_xHHHH_" at pos?
bool escape_at(std::string_view s, size_t pos, unsigned& code) {
    if (pos + 7 > s.size() || s[pos] != '_' || s[pos + 1] != 'x' || s[pos + 6] != '_') return false;
    code = 0;
    for (size_t i = 2; i < 6; ++i) {
        const int digit = hex_digit_value(s[pos + i]);
        if (digit < 0) return false;
        code = code * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

// Whether "_xHHHH" at `pos` becomes an escape once encoded: it is followed by an underscore,
// or by a character that is itself written as an escape, whose underscore would close it.
bool escape_once_encoded(std::string_view s, size_t pos) {
    unsigned code;
    if (escape_at(s, pos, code)) return true;
    if (pos + 7 > s.size() || s[pos] != '_' || s[pos + 1] != 'x') return false;
    for (size_t i = 2; i < 6; ++i) {
        if (hex_digit_value(s[pos + i]) < 0) return false;
    }
    char32_t next;
    return read_utf8(s, pos + 6, next) != 0 && !is_xml_char(next);
}

void append_hex_escape(unsigned code, std::string& out) {
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
    out += '_';
}

}  // namespace

bool append_attribute_value(std::string_view raw, std::string& out) {
    // the stretches between literal white space are decoded as text, which they are but for
    // line ends, and there are none in them
    size_t begin = 0;
    for (size_t pos = 0; pos < raw.size(); ++pos) {
        const char c = raw[pos];
        if (c != '\t' && c != '\n' && c != '\r') continue;
        if (!append_unescaped(raw.substr(begin, pos - begin), out)) return false;
        out += ' ';
        if (c == '\r' && pos + 1 < raw.size() && raw[pos + 1] == '\n') ++pos;
        begin = pos + 1;
    }
    return append_unescaped(raw.substr(begin), out);
}

bool append_unescaped(std::string_view raw, std::string& out) {
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t special = find_reference_or_line_end(raw, pos);
        if (special == std::string_view::npos) {
            out.append(raw.substr(pos));
            return true;
        }
        out.append(raw.substr(pos, special - pos));
        if (raw[special] == '\r') {
            // a literal CR LF or lone CR reads as one line feed
            out += '\n';
            pos = special + 1;
            if (pos < raw.size() && raw[pos] == '\n') ++pos;
            continue;
        }
        char32_t cp = 0;
        size_t used = decode_reference(raw, special, cp);
        if (used == 0) return false;
        append_utf8(cp, out);
        pos = special + used;
    }
    return true;
}

bool references_are_valid(std::string_view raw) {
    for (size_t pos = raw.find('&'); pos != std::string_view::npos; pos = raw.find('&', pos + 1)) {
        char32_t cp = 0;
        if (decode_reference(raw, pos, cp) == 0) return false;
    }
    return true;
}

namespace {

// Appends the entity or character reference that stands for a special byte.
void append_reference(char special, std::string& out) {
    switch (special) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += "&#13;";
            break;
    }
}

// Writes `text` with each of the `specials` replaced by its entity or character reference.
void append_with_references(std::string_view text, const byte_set& specials, std::string& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t special = find_first_in(text, pos, specials);
        if (special == std::string_view::npos) {
            out.append(text.substr(pos));
            return;
        }
        out.append(text.substr(pos, special - pos));
        append_reference(text[special], out);
        pos = special + 1;
    }
}

}  // namespace

void append_escaped_text(std::string_view text, std::string& out) {
    append_with_references(text, kTextSpecials, out);
}

void append_escaped_content(std::string_view text, std::string& out) {
    append_with_references(text, kContentSpecials, out);
}

void append_escaped_attribute(std::string_view text, std::string& out) {
    append_with_references(text, kAttributeSpecials, out);
}

std::string decode_xstring(std::string_view stored) {
    if (stored.find("_x") == std::string_view::npos) return std::string(stored);
    std::string out;
    out.reserve(stored.size());
    size_t pos = 0;
    while (pos < stored.size()) {
        unsigned code;
        if (!escape_at(stored, pos, code)) {
            out += stored[pos++];
            continue;
        }
        if (text::is_high_surrogate(code)) {
            unsigned low;
            if (escape_at(stored, pos + 7, low) && text::is_low_surrogate(low)) {
                append_utf8(text::combine_surrogates(code, low), out);
                pos += 14;
                continue;
            }
        }
        if (text::is_surrogate(code)) {
            // a lone surrogate names no character: keep the escape as text
            out.append(stored.substr(pos, 7));
        } else {
            append_utf8(code, out);
        }
        pos += 7;
    }
    return out;
}

namespace {

// For each byte, the length of the character it starts when that character always goes out as it
// is, once its continuation bytes are there: plain ASCII, and the two- and three-byte sequences
// whose lead alone rules out an overlong form, a surrogate and U+FFFE/U+FFFF (CJK text among
// them); 0 for any other byte, which the general steps decide.
constexpr std::array<uint8_t, 256> make_plain_steps() {
    std::array<uint8_t, 256> steps{};
    for (unsigned c = 0x20; c < 0x80; ++c) steps[c] = 1;
    for (const char c : std::string_view("&<>_")) steps[static_cast<unsigned char>(c)] = 0;
    for (unsigned c = 0xC2; c <= 0xDF; ++c) steps[c] = 2;
    for (unsigned c = 0xE1; c <= 0xEC; ++c) steps[c] = 3;
    steps[0xEE] = 3;
    return steps;
}
constexpr std::array<uint8_t, 256> kPlainSteps = make_plain_steps();

// How many bytes from `pos` on are plain ASCII (a step of 1 above: ASCII text other than the
// bytes the steps leave to the general steps).
size_t plain_ascii_bytes(std::string_view text, size_t pos) {
    return base::find_first_of_or_not_ascii_text(text.data(), pos, text.size(), '&', '<', '>',
                                                 '_') -
           pos;
}

}  // namespace

void append_escaped_xstring(std::string_view text, std::string& out) {
    size_t pos = 0, copied = 0;  // the bytes from `copied` to `pos` go out as they are
    const auto flush = [&] { out.append(text.substr(copied, pos - copied)); };
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        // the common characters are stepped over without decoding them
        if (const uint8_t step = kPlainSteps[c]; step == 1) {
            pos += plain_ascii_bytes(text, pos);
            continue;
        } else if (step != 0 && text.size() - pos >= step &&
                   text::is_utf8_continuation(text[pos + 1]) &&
                   (step == 2 || text::is_utf8_continuation(text[pos + 2]))) {
            pos += step;
            continue;
        }
        if (c >= 0x80) {
            char32_t cp = 0;
            const size_t len = read_utf8(text, pos, cp);
            if (len != 0 && is_xml_char(cp)) {
                pos += len;
                continue;
            }
            flush();
            if (len == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
                ++pos;
            } else {
                append_hex_escape(cp, out);
                pos += len;
            }
        } else if (c == '_' && escape_once_encoded(text, pos)) {
            flush();
            out += "_x005F_";
            ++pos;
        } else if (kTextSpecials[c]) {
            flush();
            append_reference(static_cast<char>(c), out);
            ++pos;
        } else if (!is_xml_char(c)) {
            flush();
            append_hex_escape(c, out);
            ++pos;
        } else {
            ++pos;
            continue;
        }
        copied = pos;
    }
    flush();
}

std::string encode_xstring(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '_' && escape_once_encoded(text, pos)) {
            // escape only the underscore, so that an escape overlapping this one is seen too
            out += "_x005F_";
            ++pos;
            continue;
        }
        char32_t cp = 0;
        size_t len = read_utf8(text, pos, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
            ++pos;
            continue;
        }
        if (!is_xml_char(cp)) {
            append_hex_escape(cp, out);
        } else {
            out.append(text.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

std::string_view trim_white_space(std::string_view value) {
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
}

std::optional<bool> read_boolean(std::string_view value) {
    value = trim_white_space(value);
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

}  // namespace tavrel::xml
