#include "xml/xml_scanner.h"

#include <cstring>
#include <vector>

#include "xml/xml_text.h"

namespace tavrel::xml {
namespace {

bool is_name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_char(unsigned char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the name at s[pos], 0 when none starts there.
size_t name_length(std::string_view s, size_t pos) {
    if (pos >= s.size() || !is_name_start(static_cast<unsigned char>(s[pos]))) return 0;
    size_t end = pos + 1;
    while (end < s.size() && is_name_char(static_cast<unsigned char>(s[end]))) ++end;
    return end - pos;
}

}  // namespace

std::string_view local_part(std::string_view qualified_name) {
    size_t colon = qualified_name.find(':');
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
    size_t colon = name.find(':');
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
    if (pos_ >= doc_.size()) {
        t.kind = token_kind::end_of_input;
        t.end = pos_;
        return t;
    }
    if (doc_[pos_] != '<') {
        const void* lt = std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_);
        size_t end =
            lt ? static_cast<size_t>(static_cast<const char*>(lt) - doc_.data()) : doc_.size();
        t.kind = token_kind::text;
        t.value = doc_.substr(pos_, end - pos_);
        if (t.value.find('&') != std::string_view::npos && !references_are_valid(t.value)) {
            return fail(pos_);
        }
        t.end = pos_ = end;
        return t;
    }
    std::string_view rest = doc_.substr(pos_);
    if (rest.starts_with("<!--")) {
        size_t close = doc_.find("-->", pos_ + 4);
        if (close == std::string_view::npos) return fail(pos_);
        t.kind = token_kind::comment;
        t.value = doc_.substr(pos_ + 4, close - pos_ - 4);
        t.end = pos_ = close + 3;
        return t;
    }
    if (rest.starts_with("<![CDATA[")) {
        size_t close = doc_.find("]]>", pos_ + 9);
        if (close == std::string_view::npos) return fail(pos_);
        t.kind = token_kind::cdata;
        t.value = doc_.substr(pos_ + 9, close - pos_ - 9);
        t.end = pos_ = close + 3;
        return t;
    }
    if (rest.starts_with("<?")) {
        size_t close = doc_.find("?>", pos_ + 2);
        if (close == std::string_view::npos || name_length(doc_, pos_ + 2) == 0) return fail(pos_);
        t.kind = token_kind::instruction;
        t.value = doc_.substr(pos_ + 2, close - pos_ - 2);
        t.end = pos_ = close + 2;
        return t;
    }
    if (rest.starts_with("</")) {
        size_t len = name_length(doc_, pos_ + 2);
        if (len == 0) return fail(pos_);
        size_t p = pos_ + 2 + len;
        while (p < doc_.size() && is_space(doc_[p])) ++p;
        if (p >= doc_.size() || doc_[p] != '>') return fail(pos_);
        t.kind = token_kind::end_tag;
        t.name = doc_.substr(pos_ + 2, len);
        t.end = pos_ = p + 1;
        return t;
    }
    // A DOCTYPE (and with it any entity declaration) has no place in a package part.
    size_t len = name_length(doc_, pos_ + 1);
    if (len == 0) return fail(pos_);
    t.name = doc_.substr(pos_ + 1, len);
    size_t p = pos_ + 1 + len;
    size_t attr_begin = p;
    // find the end of the tag, stepping over quoted values (which may hold '>')
    while (true) {
        if (p >= doc_.size()) return fail(pos_);
        char c = doc_[p];
        if (c == '"' || c == '\'') {
            const void* q = std::memchr(doc_.data() + p + 1, c, doc_.size() - p - 1);
            if (!q) return fail(pos_);
            p = static_cast<size_t>(static_cast<const char*>(q) - doc_.data()) + 1;
            continue;
        }
        if (c == '>' || c == '<') break;
        if (c == '/' && p + 1 < doc_.size() && doc_[p + 1] == '>') break;
        ++p;
    }
    if (doc_[p] == '<') return fail(pos_);
    bool empty = doc_[p] == '/';
    t.kind = empty ? token_kind::empty_tag : token_kind::start_tag;
    t.attributes = doc_.substr(attr_begin, p - attr_begin);
    if (!t.attributes.empty() && !is_space(t.attributes.front())) return fail(pos_);
    // validate the attribute syntax now, so that a token handed out is always well-formed
    attribute_reader reader(t.attributes);
    std::string_view n, v;
    while (reader.next(n, v)) {
    }
    if (reader.failed()) return fail(pos_);
    t.end = pos_ = p + (empty ? 2 : 1);
    return t;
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
    if (raw_value.find('<') != std::string_view::npos ||
        (raw_value.find('&') != std::string_view::npos && !references_are_valid(raw_value))) {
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
    attribute_reader reader(raw_attributes);
    std::string_view name, value;
    while (reader.next(name, value)) {
        if (name == qualified_name) {
            raw_value = value;
            return true;
        }
    }
    return false;
}

bool skip_element(scanner& s, const token& start) {
    if (start.kind == token_kind::empty_tag) return true;
    std::vector<std::string_view> open{start.name};
    while (!open.empty()) {
        token t = s.next();
        switch (t.kind) {
            case token_kind::start_tag:
                open.push_back(t.name);
                break;
            case token_kind::end_tag:
                if (t.name != open.back()) return false;
                open.pop_back();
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

}  // namespace tavrel::xml
