#include "strings/common_item.h"

#include <cstring>

#include "xml/item_tags.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::xml {
namespace {

// The character data from `pos` to the next '<', its references checked: where that '<' lies,
// or 0 when none comes or a reference does not read. `&amp;`, `&lt;` and `&gt;`, which most
// texts with a reference hold, are passed where they stand.
TAVREL_ALWAYS_INLINE inline size_t text_end(const char* text, size_t pos, size_t size) {
    const size_t begin = pos;
    bool other_reference = false;
    while ((pos = find_markup_wide(text, pos, size, '<')) < size && text[pos] == '&') {
        if (literal_at(text, pos, size, "&amp;")) {
            pos += 5;
        } else if (literal_at(text, pos, size, "&lt;") || literal_at(text, pos, size, "&gt;")) {
            pos += 4;
        } else {
            other_reference = true;
            ++pos;
        }
    }
    if (pos >= size) return 0;
    if (other_reference && !references_are_valid(std::string_view(text + begin, pos - begin))) {
        return 0;
    }
    return pos;
}

// A text element's start tag at `pos`, `<t>` or `<t xml:space="preserve">`: the offset past it,
// or 0.
TAVREL_ALWAYS_INLINE inline size_t text_start_end(const char* text, size_t pos, size_t size) {
    if (literal_at(text, pos, size, "<t>")) return pos + 3;
    if (literal_at(text, pos, size, "<t xml:space=\"preserve\">")) return pos + 24;
    return 0;
}

// The rest of a start or empty tag from `p`, just past its name: attributes each after one
// space, `name="value"` with a value free of markup, then `>` or `/>`. The offset past the
// tag, or 0.
TAVREL_ALWAYS_INLINE inline size_t tag_rest_end(const char* text, size_t p, size_t size,
                                                bool& empty) {
    while (p < size && text[p] == ' ') {
        if (++p >= size || !is_name_start(text[p])) return 0;
        while (++p < size && is_name_char(text[p])) {
        }
        if (size - p < 2 || text[p] != '=' || text[p + 1] != '"') return 0;
        p = find_markup(text, p + 2, size, '"');
        if (p >= size || text[p] != '"') return 0;
        ++p;
    }
    if (p < size && text[p] == '>') {
        empty = false;
        return p + 1;
    }
    empty = true;
    return size - p >= 2 && text[p] == '/' && text[p + 1] == '>' ? p + 2 : 0;
}

// An empty tag of any name at `pos`, which holds '<' (a run property such as `<b/>` or
// `<color theme="1" tint="0.5"/>`): the offset past it, or 0.
TAVREL_ALWAYS_INLINE inline size_t empty_tag_end(const char* text, size_t pos, size_t size) {
    size_t p = pos + 1;
    if (p >= size || !is_name_start(text[p])) return 0;
    while (++p < size && is_name_char(text[p])) {
    }
    bool empty = false;
    const size_t end = tag_rest_end(text, p, size, empty);
    return empty ? end : 0;
}

// A run property at `pos`, which holds '<': an empty tag, the usual ones matched as they stand.
// The offset past it, or 0.
TAVREL_ALWAYS_INLINE inline size_t property_end(const char* text, size_t pos, size_t size) {
    const size_t end = common_property_end(text, pos, size);
    // any other, or one of these with other attributes (`<color theme="1" tint="0.5"/>`)
    return end != 0 ? end : empty_tag_end(text, pos, size);
}

// A text element from its start tag at `pos` to its end tag and the `closing` end tag that
// follows (`</t></r>`, the text's end tag included), or an empty one (`<t/>`) and the end tag
// after the text's in `closing`: the offset past them, or 0.
template <size_t N>
TAVREL_ALWAYS_INLINE inline size_t text_element_end(const char* text, size_t pos, size_t size,
                                                    const char (&closing)[N]) {
    constexpr size_t kTextEnd = 4;  // "</t>", with which `closing` starts
    size_t p = text_start_end(text, pos, size);
    if (p == 0) {
        if (!literal_at(text, pos, size, "<t/>")) return 0;
        p = pos + 4;
        return size - p >= N - 1 - kTextEnd &&
                       std::memcmp(text + p, closing + kTextEnd, N - 1 - kTextEnd) == 0
                   ? p + N - 1 - kTextEnd
                   : 0;
    }
    if ((p = text_end(text, p, size)) == 0 || !literal_at(text, p, size, closing)) return 0;
    return p + N - 1;
}

// A run from its `<r>` at `pos`: the offset past its `</r>`, or 0.
TAVREL_ALWAYS_INLINE inline size_t run_end(const char* text, size_t pos, size_t size) {
    pos += 3;
    if (literal_at(text, pos, size, "<rPr>")) {
        pos += 5;
        while (size - pos >= 2 && text[pos] == '<' && text[pos + 1] != '/') {
            if ((pos = property_end(text, pos, size)) == 0) return 0;
        }
        if (!literal_at(text, pos, size, "</rPr>")) return 0;
        pos += 6;
    }
    return text_element_end(text, pos, size, "</t></r>");
}

// A phonetic run from its `<rPh ` at `pos`: the offset past its `</rPh>`, or 0.
size_t phonetic_run_end(const char* text, size_t pos, size_t size) {
    bool empty = false;
    pos = tag_rest_end(text, pos + 4, size, empty);
    if (pos == 0 || empty) return 0;
    return text_element_end(text, pos, size, "</t></rPh>");
}

}  // namespace

size_t phonetic_elements_end(std::string_view doc, size_t pos) {
    const char* const text = doc.data();
    const size_t size = doc.size();
    while (literal_at(text, pos, size, "<rPh ")) {
        if ((pos = phonetic_run_end(text, pos, size)) == 0) return 0;
    }
    if (literal_at(text, pos, size, "<phoneticPr ")) return empty_tag_end(text, pos, size);
    return pos;
}

size_t skip_common_item(std::string_view doc, size_t pos) {
    const char* const text = doc.data();
    const size_t size = doc.size();
    if (pos > size) return 0;
    if (literal_at(text, pos, size, "<r>")) {
        do {
            if ((pos = run_end(text, pos, size)) == 0) return 0;
        } while (literal_at(text, pos, size, "<r>"));
    } else if ((pos = text_element_end(text, pos, size, "</t>")) == 0) {
        return 0;
    }
    if ((pos = phonetic_elements_end(doc, pos)) == 0) return 0;
    return literal_at(text, pos, size, "</si>") ? pos + 5 : 0;
}

}  // namespace tavrel::xml
