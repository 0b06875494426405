#include "xml/xml_encoding.h"

#include <array>
#include <cstdint>
#include <utility>

#include "ascii.h"
#include "code_points.h"

namespace tavrel::xml {
namespace {

enum class encoding { utf8, ascii, latin1, windows1252, utf16le, utf16be, unknown };

// windows-1252 bytes 0x80 to 0x9F; the five it leaves undefined stand for the C1 controls, as
// in ISO-8859-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool starts_declaration(std::string_view text) {
    return text.starts_with("<?xml") && text.size() > 5 && (is_space(text[5]) || text[5] == '?');
}

// The value of the encoding pseudo-attribute of a declaration at the start, lower-cased; empty
// when there is no declaration or it names no encoding.
std::string declared_encoding(std::string_view text) {
    if (!starts_declaration(text)) return {};
    const size_t close = text.find("?>");
    if (close == std::string_view::npos) return {};
    const std::string_view declaration = text.substr(0, close);
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    at += 8;
    while (at < declaration.size() && is_space(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return {};
    ++at;
    while (at < declaration.size() && is_space(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return {};
    return text::lower_case_ascii(declaration.substr(at + 1, end - at - 1));
}

encoding single_byte_encoding(std::string_view name) {
    if (name.empty() || name == "utf-8" || name == "utf8") return encoding::utf8;
    for (std::string_view ascii : {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "us"}) {
        if (name == ascii) return encoding::ascii;
    }
    for (std::string_view latin1 : {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987",
                                    "latin1", "l1", "iso-ir-100", "cp819", "ibm819"}) {
        if (name == latin1) return encoding::latin1;
    }
    for (std::string_view windows : {"windows-1252", "cp1252", "x-cp1252"}) {
        if (name == windows) return encoding::windows1252;
    }
    return encoding::unknown;
}

// The byte-order mark or the layout of "<?" tells UTF-16 apart; `skip` is the mark's length.
encoding sixteen_bit_encoding(std::string_view bytes, size_t& skip) {
    const auto byte = [&](size_t i) {
        return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : uint32_t{0x100};
    };
    skip = 0;
    if (byte(0) == 0xFF && byte(1) == 0xFE && !(byte(2) == 0 && byte(3) == 0)) {
        skip = 2;
        return encoding::utf16le;
    }
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        skip = 2;
        return encoding::utf16be;
    }
    if (byte(0) == 0x3C && byte(1) == 0 && byte(2) == 0x3F && byte(3) == 0)
        return encoding::utf16le;
    if (byte(0) == 0 && byte(1) == 0x3C && byte(2) == 0 && byte(3) == 0x3F)
        return encoding::utf16be;
    return encoding::unknown;
}

bool is_utf32(std::string_view bytes) {
    return bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
           bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ||
           bytes.starts_with(std::string_view("\0\0\0<", 4)) ||
           bytes.starts_with(std::string_view("<\0\0\0", 4));
}

bool decode_utf16(std::string_view bytes, bool little_endian, std::string& out) {
    if (bytes.size() % 2 != 0) return false;
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](size_t at) {
        const auto first = static_cast<uint8_t>(bytes[2 * at]);
        const auto second = static_cast<uint8_t>(bytes[2 * at + 1]);
        return static_cast<char32_t>(little_endian ? first | second << 8 : first << 8 | second);
    };
    const size_t count = bytes.size() / 2;
    size_t at = 0;
    while (at < count) {
        const std::optional<char32_t> code = text::read_utf16(count, unit, at);
        if (!code) return false;  // an unpaired surrogate names no character
        text::append_utf8(*code, out);
    }
    return true;
}

void decode_single_byte(std::string_view bytes, encoding from, std::string& out) {
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else if (from == encoding::windows1252 && byte < 0xA0) {
            text::append_utf8(kWindows1252High[byte - 0x80], out);
        } else {
            text::append_utf8(byte, out);
        }
    }
}

// The text without its declaration, which named the encoding it no longer has.
void drop_declaration(std::string& text) {
    if (!starts_declaration(text)) return;
    const size_t close = text.find("?>");
    if (close == std::string::npos) return;
    size_t end = close + 2;
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    text.erase(0, end);
}

}  // namespace

utf8_document to_utf8(std::string_view bytes) {
    utf8_document document;
    if (bytes.starts_with("\xEF\xBB\xBF")) return document;  // the mark outweighs a declaration
    if (is_utf32(bytes)) {
        document.status = encoding_status::unreadable;
        return document;
    }
    size_t skip = 0;
    encoding from = sixteen_bit_encoding(bytes, skip);
    if (from == encoding::unknown) from = single_byte_encoding(declared_encoding(bytes));
    switch (from) {
        case encoding::utf8:
            return document;
        case encoding::ascii:
            if (!text::is_ascii(bytes)) document.status = encoding_status::unreadable;
            return document;
        case encoding::latin1:
        case encoding::windows1252:
            if (text::is_ascii(bytes)) return document;
            decode_single_byte(bytes, from, document.text);
            break;
        case encoding::utf16le:
        case encoding::utf16be:
            if (!decode_utf16(bytes.substr(skip), from == encoding::utf16le, document.text)) {
                document.status = encoding_status::unreadable;
                document.text.clear();
                return document;
            }
            break;
        case encoding::unknown:
            document.status = encoding_status::unreadable;
            return document;
    }
    drop_declaration(document.text);
    document.status = encoding_status::transcoded;
    return document;
}

std::optional<std::string_view> utf8_view(std::string_view bytes, std::string& storage) {
    utf8_document document = to_utf8(bytes);
    switch (document.status) {
        case encoding_status::utf8:
            return bytes;
        case encoding_status::transcoded:
            storage = std::move(document.text);
            return std::string_view(storage);
        case encoding_status::unreadable:
            break;
    }
    return std::nullopt;
}

}  // namespace tavrel::xml
