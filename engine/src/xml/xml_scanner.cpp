#include "xml/xml_scanner.h"

#include <array>
#include <cstring>
#include <vector>

#include "xml/xml_text.h"

namespace tavrel::xml {
namespace {

// Length of the name at s[pos], 0 when none starts there.
size_t name_length(std::string_view s, size_t pos) {
    if (pos >= s.size() || !is_name_start(s[pos])) return 0;
    size_t end = pos + 1;
    while (end < s.size() && is_name_char(s[end])) ++end;
    return end - pos;
}

// Where the first `stop` (or the end) lies from `pos`, noting whether an '&' or a '<' comes
// before it. Values and texts in package parts are mostly short, where one loop over the bytes
// beats several library searches.
struct run_scan {
    size_t end;
    bool ampersand = false, less_than = false;
};
run_scan scan_run(std::string_view s, size_t pos, char stop) {
    run_scan scan{pos};
    for (; scan.end < s.size(); ++scan.end) {
        const char c = s[scan.end];
        if (c == stop) break;
        scan.ampersand |= c == '&';
        scan.less_than |= c == '<';
    }
    return scan;
}

// Whether an attribute's raw value may stand in a tag: no '<', and only sound references.
bool attribute_value_is_valid(std::string_view raw) {
    bool ampersand = false;
    for (const char c : raw) {
        if (c == '<') return false;
        ampersand |= c == '&';
    }
    return !ampersand || references_are_valid(raw);
}

size_t colon_in(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':') return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view local_part(std::string_view qualified_name) {
    size_t colon = colon_in(qualified_name);
    return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

void append_raw_attribute(std::string_view qualified_name, std::string_view raw_value,
                          std::string& out) {
    char quote = raw_value.find('"') == std::string_view::npos ? '"' : '\'';
    out += ' ';
    out += qualified_name;
    out += '=';
    out += quote;
    out += raw_value;
    out += quote;
}

std::string_view token::local_name() const {
    return local_part(name);
}

std::string_view token::prefix() const {
    size_t colon = colon_in(name);
    return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

token scanner::fail(size_t at) {
    failed_ = true;
    token t;
    t.kind = token_kind::error;
    t.begin = t.end = at;
    return t;
}

token scanner::next() {
    if (failed_) return fail(pos_);
    token t;
    t.begin = pos_;
    const size_t size = doc_.size();
    if (pos_ >= size) {
        t.kind = token_kind::end_of_input;
        t.end = pos_;
        return t;
    }
    if (doc_[pos_] != '<') {
        const run_scan scan = scan_run(doc_, pos_, '<');
        t.kind = token_kind::text;
        t.value = doc_.substr(pos_, scan.end - pos_);
        if (scan.ampersand && !references_are_valid(t.value)) return fail(pos_);
        t.end = pos_ = scan.end;
        return t;
    }
    // a token from its opening to the first `close`, the content between them its value
    const auto delimited = [&](token_kind kind, std::string_view open, std::string_view close) {
        const size_t found = doc_.find(close, pos_ + open.size());
        if (found == std::string_view::npos) return fail(pos_);
        t.kind = kind;
        t.value = doc_.substr(pos_ + open.size(), found - pos_ - open.size());
        t.end = pos_ = found + close.size();
        return t;
    };
    const std::string_view rest = doc_.substr(pos_);
    const char second = rest.size() > 1 ? rest[1] : '\0';
    if (second == '!') {
        // a DOCTYPE (and with it any entity declaration) has no place in a package part
        if (rest.starts_with("<!--")) return delimited(token_kind::comment, "<!--", "-->");
        if (rest.starts_with("<![CDATA[")) return delimited(token_kind::cdata, "<![CDATA[", "]]>");
        return fail(pos_);
    }
    if (second == '?') {
        if (name_length(doc_, pos_ + 2) == 0) return fail(pos_);
        return delimited(token_kind::instruction, "<?", "?>");
    }
    if (second == '/') {
        size_t len = name_length(doc_, pos_ + 2);
        if (len == 0) return fail(pos_);
        size_t p = pos_ + 2 + len;
        while (p < size && is_space(doc_[p])) ++p;
        if (p >= size || doc_[p] != '>') return fail(pos_);
        t.kind = token_kind::end_tag;
        t.name = doc_.substr(pos_ + 2, len);
        t.end = pos_ = p + 1;
        return t;
    }
    size_t len = name_length(doc_, pos_ + 1);
    if (len == 0) return fail(pos_);
    t.name = doc_.substr(pos_ + 1, len);
    const size_t attributes_begin = pos_ + 1 + len;
    // One pass over the attributes checks their syntax and finds the tag's end, so that a token
    // handed out is always well-formed.
    for (size_t p = attributes_begin;;) {
        const size_t spaces_begin = p;
        while (p < size && is_space(doc_[p])) ++p;
        if (p >= size) return fail(pos_);
        if (doc_[p] == '>' || (doc_[p] == '/' && p + 1 < size && doc_[p + 1] == '>')) {
            const bool empty = doc_[p] == '/';
            t.kind = empty ? token_kind::empty_tag : token_kind::start_tag;
            t.attributes = doc_.substr(attributes_begin, p - attributes_begin);
            t.end = pos_ = p + (empty ? 2 : 1);
            return t;
        }
        // an attribute, set off from what precedes it by white space
        const size_t name = name_length(doc_, p);
        if (p == spaces_begin || name == 0) return fail(pos_);
        p += name;
        while (p < size && is_space(doc_[p])) ++p;
        if (p >= size || doc_[p] != '=') return fail(pos_);
        ++p;
        while (p < size && is_space(doc_[p])) ++p;
        if (p >= size || (doc_[p] != '"' && doc_[p] != '\'')) return fail(pos_);
        const run_scan value = scan_run(doc_, p + 1, doc_[p]);
        if (value.end >= size || value.less_than) return fail(pos_);
        if (value.ampersand && !references_are_valid(doc_.substr(p + 1, value.end - p - 1))) {
            return fail(pos_);
        }
        p = value.end + 1;
    }
}

bool attribute_reader::next(std::string_view& qualified_name, std::string_view& raw_value) {
    while (pos_ < raw_.size() && is_space(raw_[pos_])) ++pos_;
    if (pos_ >= raw_.size()) return false;
    size_t len = name_length(raw_, pos_);
    if (len == 0) {
        failed_ = true;
        return false;
    }
    qualified_name = raw_.substr(pos_, len);
    pos_ += len;
    while (pos_ < raw_.size() && is_space(raw_[pos_])) ++pos_;
    if (pos_ >= raw_.size() || raw_[pos_] != '=') {
        failed_ = true;
        return false;
    }
    ++pos_;
    while (pos_ < raw_.size() && is_space(raw_[pos_])) ++pos_;
    if (pos_ >= raw_.size() || (raw_[pos_] != '"' && raw_[pos_] != '\'')) {
        failed_ = true;
        return false;
    }
    char quote = raw_[pos_];
    size_t close = raw_.find(quote, pos_ + 1);
    if (close == std::string_view::npos) {
        failed_ = true;
        return false;
    }
    raw_value = raw_.substr(pos_ + 1, close - pos_ - 1);
    if (!attribute_value_is_valid(raw_value)) {
        failed_ = true;
        return false;
    }
    pos_ = close + 1;
    if (pos_ < raw_.size() && !is_space(raw_[pos_])) {
        failed_ = true;
        return false;
    }
    return true;
}

bool find_attribute(std::string_view raw_attributes, std::string_view qualified_name,
                    std::string_view& raw_value) {
    // attribute_reader's reading in one loop over local positions: it runs for each cell a
    // walk reads, for its type and style
    const char* const text = raw_attributes.data();
    const size_t size = raw_attributes.size();
    size_t p = 0;
    while (true) {
        while (p < size && is_space(text[p])) ++p;
        std::string_view name;
        char quote = 0;
        if (!read_attribute_start(text, size, p, name, quote)) return false;
        const size_t value_begin = p;
        bool ampersand = false;
        for (; p < size && text[p] != quote; ++p) {
            if (text[p] == '<') return false;
            ampersand |= text[p] == '&';
        }
        if (p >= size) return false;
        const std::string_view value(text + value_begin, p - value_begin);
        if (ampersand && !references_are_valid(value)) return false;
        ++p;
        if (p < size && !is_space(text[p])) return false;
        if (name == qualified_name) {
            raw_value = value;
            return true;
        }
    }
}

std::string_view attribute_value(std::string_view raw_value, std::string& storage) {
    for (const char c : raw_value) {
        if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
            storage.clear();
            append_attribute_value(raw_value, storage);
            return storage;
        }
    }
    return raw_value;
}

bool find_attribute_value(std::string_view raw_attributes, std::string_view qualified_name,
                          std::string_view& value, std::string& storage) {
    std::string_view raw;
    if (!find_attribute(raw_attributes, qualified_name, raw)) return false;
    value = attribute_value(raw, storage);
    return true;
}

bool only_misc_remains(scanner& s) {
    while (true) {
        const token t = s.next();
        switch (t.kind) {
            case token_kind::end_of_input:
                return true;
            case token_kind::comment:
            case token_kind::instruction:
                break;
            case token_kind::text:
                for (const char c : t.value) {
                    if (!is_space(c)) return false;
                }
                break;
            default:
                return false;
        }
    }
}

std::optional<size_t> first_malformed(std::string_view document) {
    scanner s(document);
    token root;
    do {
        root = s.next();
        if (root.kind == token_kind::text) {
            for (const char c : root.value) {
                if (!is_space(c)) return root.begin;
            }
        }
    } while (root.kind == token_kind::text || root.kind == token_kind::comment ||
             root.kind == token_kind::instruction);
    if (root.kind != token_kind::start_tag && root.kind != token_kind::empty_tag) return root.begin;
    if (!skip_element(s, root)) return s.position();
    const size_t after_root = s.position();
    if (!only_misc_remains(s)) return std::max(after_root, s.position());
    return std::nullopt;
}

bool is_well_formed(std::string_view document) {
    return !first_malformed(document);
}

bool skip_element(scanner& s, const token& start) {
    if (start.kind == token_kind::empty_tag) return true;
    // the names of the open elements: a few levels on the stack, deeper ones on the heap
    constexpr size_t kInline = 16;
    std::array<std::string_view, kInline> shallow;
    std::vector<std::string_view> deep;
    size_t depth = 0;
    const auto push = [&](std::string_view name) {
        if (depth < kInline) {
            shallow[depth] = name;
        } else {
            deep.push_back(name);
        }
        ++depth;
    };
    const auto top = [&] { return depth <= kInline ? shallow[depth - 1] : deep.back(); };
    push(start.name);
    while (depth > 0) {
        token t = s.next();
        switch (t.kind) {
            case token_kind::start_tag:
                push(t.name);
                break;
            case token_kind::end_tag:
                if (t.name != top()) return false;
                if (depth > kInline) deep.pop_back();
                --depth;
                break;
            case token_kind::error:
            case token_kind::end_of_input:
                return false;
            default:
                break;
        }
    }
    return true;
}

size_t skip_plain_element(std::string_view doc, size_t pos, std::string_view name) {
    // deeper nesting than string items and the like hold is left to skip_element()
    constexpr size_t kMaxDepth = 16;
    // left uninitialised: only the first `depth` are read
    struct name_ref {
        const char* data;
        size_t size;
    } open[kMaxDepth];
    open[0] = {name.data(), name.size()};
    size_t depth = 1;
    const char* const text = doc.data();
    const size_t size = doc.size();
    plain_tag tag;
    while (true) {
        // text up to the next tag; its references are checked as the scanner checks them
        // (often none: a tag follows at once; else mostly longer than a step of the wide search)
        const size_t text_begin = pos;
        bool ampersand = false;
        if (pos >= size) return 0;
        if (text[pos] != '<') {
            while ((pos = find_markup_wide(text, pos, size, '<')) < size && text[pos] == '&') {
                ampersand = true;
                ++pos;
            }
            if (pos >= size) return 0;
        }
        if (ampersand && !references_are_valid(doc.substr(text_begin, pos - text_begin))) return 0;
        if (pos + 1 < size && text[pos + 1] == '/') {
            pos = read_plain_end_tag(doc, pos, {open[depth - 1].data, open[depth - 1].size});
            if (pos == 0) return 0;
            if (--depth == 0) return pos;
            continue;
        }
        if (!read_plain_tag(doc, pos, {}, {}, tag)) return 0;
        pos = tag.end;
        if (tag.empty) continue;
        if (depth == kMaxDepth) return 0;
        open[depth++] = {tag.name.data(), tag.name.size()};
    }
}

std::optional<std::string> read_element_text(scanner& s, const token& start) {
    std::string text;
    if (start.kind == token_kind::empty_tag) return text;
    while (true) {
        const token t = s.next();
        switch (t.kind) {
            case token_kind::text:
                if (!append_unescaped(t.value, text)) return std::nullopt;
                break;
            case token_kind::cdata:
                text.append(t.value);
                break;
            case token_kind::comment:
            case token_kind::instruction:
                break;
            case token_kind::end_tag:
                if (t.name != start.name) return std::nullopt;
                return text;
            default:
                return std::nullopt;
        }
    }
}

}  // namespace tavrel::xml
