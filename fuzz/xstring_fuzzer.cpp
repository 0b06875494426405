// Cell text through the ST_Xstring escape and XML escaping, and through a whole string item:
// whatever valid UTF-8 a cell is given comes back the same, and what is written is XML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "strings/shared_strings.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace {

using namespace tavrel;

void check(bool condition) {
    if (!condition) std::abort();
}

// Decodes one UTF-8 sequence at text[pos]; false when it is not well-formed (overlong forms,
// surrogates and values above U+10FFFF included).
bool next_code_point(std::string_view text, size_t& pos, char32_t& c) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    if (length == 0 || text.size() - pos < length) return false;
    c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    pos += length;
    return true;
}

bool is_valid_utf8(std::string_view text) {
    char32_t c;
    for (size_t pos = 0; pos < text.size();) {
        if (!next_code_point(text, pos, c)) return false;
    }
    return true;
}

// Every character is one XML 1.0 allows in a document.
bool holds_only_xml_characters(std::string_view text) {
    char32_t c;
    for (size_t pos = 0; pos < text.size();) {
        if (!next_code_point(text, pos, c)) return false;
        bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // any bytes: encoding gives XML characters only, decoding never fails
    const std::string encoded = xml::encode_xstring(text);
    check(holds_only_xml_characters(encoded));
    (void)xml::decode_xstring(text);

    // escaped for element content and read back as an XML processor would
    std::string escaped, unescaped;
    xml::append_escaped_text(encoded, escaped);
    check(xml::references_are_valid(escaped));
    check(xml::append_unescaped(escaped, unescaped) && unescaped == encoded);

    if (!is_valid_utf8(text)) return 0;
    check(xml::decode_xstring(encoded) == text);

    // a whole string item, as a rewritten cell's item is written and read
    workbook::text_runs runs{{std::string(text), workbook::RunFont{"Arial", 9}}};
    const std::string item = workbook::shared_string_item_xml(runs, "");
    xml::scanner s(item);
    for (xml::token t = s.next(); t.kind != xml::token_kind::end_of_input; t = s.next()) {
        check(t.kind != xml::token_kind::error);
    }
    workbook::text_runs back;
    workbook::parse_string_item(item, {}, &back, nullptr);
    check(back.size() == 1 && back[0].text == text);
    return 0;
}
