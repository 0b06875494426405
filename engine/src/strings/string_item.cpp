#include "strings/string_item.h"

#include <cstring>
#include <utility>

#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {
namespace {

using xml::token;
using xml::token_kind;

// Appends the text of a text element whose start tag was just read, up to its end tag. The
// text is read straight into `out` and its escapes decoded there, which spares a text without
// escapes (nearly every one) any copy of its own; nothing is appended on failure.
bool read_text_element(xml::scanner& s, const token& start, std::string& out) {
    if (start.kind == token_kind::empty_tag) return true;
    const size_t text_begin = out.size();
    const auto fail = [&] {
        out.resize(text_begin);
        return false;
    };
    while (true) {
        token t = s.next();
        switch (t.kind) {
            case token_kind::text:
                if (!xml::append_unescaped(t.value, out)) return fail();
                break;
            case token_kind::cdata:
                out.append(t.value);
                break;
            case token_kind::end_tag:
                if (std::string_view(out).substr(text_begin).find("_x") != std::string_view::npos) {
                    const std::string decoded =
                        xml::decode_xstring(std::string_view(out).substr(text_begin));
                    out.resize(text_begin);
                    out += decoded;
                }
                return t.name == start.name;
            case token_kind::comment:
            case token_kind::instruction:
                break;
            case token_kind::start_tag:
            case token_kind::empty_tag:
                // markup inside a text element is not allowed; step over it
                if (!xml::skip_element(s, t)) return fail();
                break;
            default:
                return fail();
        }
    }
}

// Reads <rPr> whose start tag was just read; `own_size` tells whether its size read as a number.
// `names` are the namespaces in scope around it.
bool read_run_properties(xml::scanner& s, const token& start, const xml::namespace_scope& names,
                         RunFont& font, bool& own_size) {
    if (start.kind == token_kind::empty_tag) return true;
    xml::namespace_scope scope(&names);
    scope.enter(start.attributes);
    bool size_seen = false, family_seen = false;
    while (true) {
        token t = s.next();
        if (t.kind == token_kind::end_tag) return t.name == start.name;
        if (t.kind == token_kind::error || t.kind == token_kind::end_of_input) return false;
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) continue;
        std::string_view raw;
        if (!size_seen && scope.is_main(t.name, t.attributes, "sz")) {
            size_seen = true;
            if (xml::find_attribute(t.attributes, "val", raw)) {
                std::string value;
                xml::append_unescaped(raw, value);
                const auto size = read_font_size(value);
                own_size = size.has_value();
                font.size = size.value_or(0);
            }
        } else if (!family_seen && scope.is_main(t.name, t.attributes, "rFont")) {
            family_seen = true;
            if (xml::find_attribute(t.attributes, "val", raw))
                xml::append_unescaped(raw, font.family);
        }
        if (!xml::skip_element(s, t)) return false;
    }
}

// The general reader: the item's pieces in order, each handed to `handle(piece, text)` with its
// text.
// `run_begins()` is called at each run's start tag, before the run is read (and whether or not
// it reads).
template <typename Handle, typename RunBegins>
void read_pieces_generally(std::string_view item_xml, const xml::namespace_scope& names,
                           Handle&& handle, RunBegins&& run_begins) {
    xml::scanner s(item_xml);
    token root = s.next();
    if (root.kind != token_kind::start_tag) return;
    xml::namespace_scope scope(&names);
    scope.enter(root.attributes);
    while (true) {
        token t = s.next();
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) {
            if (t.kind == token_kind::text || t.kind == token_kind::comment ||
                t.kind == token_kind::cdata || t.kind == token_kind::instruction) {
                continue;
            }
            return;  // the item's end, or damage
        }
        string_piece piece;
        piece.begin = t.begin;
        if (scope.is_main(t.name, t.attributes, "t")) {
            std::string text;
            if (!read_text_element(s, t, text)) return;
            piece.end = s.position();
            handle(piece, std::move(text));
        } else if (scope.is_main(t.name, t.attributes, "r")) {
            piece.run = true;
            run_begins();
            std::optional<RunFont> font;
            std::string text;
            bool own_size = false;
            if (t.kind == token_kind::start_tag) {
                scope.enter(t.attributes);
                while (true) {
                    token c = s.next();
                    if (c.kind == token_kind::end_tag) break;
                    if (c.kind == token_kind::error || c.kind == token_kind::end_of_input) return;
                    if (c.kind != token_kind::start_tag && c.kind != token_kind::empty_tag)
                        continue;
                    if (scope.is_main(c.name, c.attributes, "rPr")) {
                        font.emplace();
                        if (!read_run_properties(s, c, scope, *font, own_size)) return;
                    } else if (scope.is_main(c.name, c.attributes, "t")) {
                        if (!read_text_element(s, c, text)) return;
                    } else if (!xml::skip_element(s, c)) {
                        return;
                    }
                }
                scope.leave();
            }
            piece.properties = font.has_value();
            if (own_size) piece.own_size = font->size;
            if (font) piece.font_name = font->family;
            piece.end = s.position();
            handle(piece, std::move(text));
        } else if (!xml::skip_element(s, t)) {  // phonetic runs and properties, foreign elements
            return;
        }
    }
}

// A visitor that wants no text: the reading of an item's bytes for its end alone.
class unread_texts final : public string_piece_visitor {
  public:
    static constexpr bool kValuesWanted = false;
    std::string* text_for(const string_piece&) override { return nullptr; }
    void piece(const string_piece&) override {}
    void restart() override {}
};

}  // namespace

namespace detail {

void read_general_pieces(std::string_view item_xml, const xml::namespace_scope& names,
                         string_piece_visitor& visitor) {
    read_pieces_generally(
        item_xml, names,
        [&](const string_piece& piece, std::string text) {
            if (std::string* out = visitor.text_for(piece)) *out += text;
            visitor.piece(piece);
        },
        [&] { visitor.run_begins(); });
}

size_t common_item_end(std::string_view doc, size_t pos, std::string_view qualified_name) {
    // the root's end tag, built where it is read, and its prefix
    char root_end[32];
    const size_t root_end_size = qualified_name.size() + 3;
    if (pos > doc.size() || root_end_size > sizeof root_end || qualified_name.size() < 2) return 0;
    root_end[0] = '<';
    root_end[1] = '/';
    std::memcpy(root_end + 2, qualified_name.data(), qualified_name.size());
    root_end[root_end_size - 1] = '>';
    const std::string_view end_tag(root_end, root_end_size);
    const std::string_view prefix = qualified_name.substr(0, qualified_name.size() - 2);
    unread_texts visitor;
    if (prefix.empty()) {
        item_cursor<false> c(doc, pos);
        return read_common_content(c, end_tag, visitor) ? c.position() : 0;
    }
    item_cursor<true> c(doc, pos, prefix);
    return read_common_content(c, end_tag, visitor) ? c.position() : 0;
}

}  // namespace detail

size_t string_item_end(std::string_view doc, size_t pos, std::string_view qualified_name) {
    const size_t end = detail::common_item_end(doc, pos, qualified_name);
    return end != 0 ? end : xml::skip_plain_element(doc, pos, qualified_name);
}

namespace {

// An item's runs, joined text and extents, as parse_string_item() gives them.
class run_builder final : public string_piece_visitor {
  public:
    run_builder(text_runs* runs, std::string* plain_text, std::vector<run_extent>* extents)
        : runs_(runs), plain_text_(plain_text), extents_(extents) {}

    std::string* text_for(const string_piece&) override {
        text_.clear();
        return &text_;
    }
    void piece(const string_piece& piece) override {
        rich_ |= piece.run;
        if (plain_text_) *plain_text_ += text_;
        // text outside runs is a run only where extents are asked for
        if (!piece.run && !extents_) return;
        if (extents_) extents_->push_back({piece.begin, piece.end, piece.own_size.has_value()});
        if (!runs_) return;
        std::optional<RunFont> font;
        if (piece.properties) {
            font = RunFont{std::string(piece.font_name), piece.own_size.value_or(0)};
        }
        runs_->push_back(TextRun{std::move(text_), std::move(font)});
    }
    void restart() override {
        if (runs_) runs_->resize(runs_before_);
        if (plain_text_) plain_text_->resize(plain_before_);
        if (extents_) extents_->resize(extents_before_);
        rich_ = false;
    }
    void run_begins() override { rich_ = true; }
    // With extents, an item holding no run at all is still a plain string.
    void finish() {
        if (extents_ && !rich_) {
            if (runs_) runs_->clear();
            extents_->clear();
        }
    }

  private:
    text_runs* runs_;
    std::string* plain_text_;
    std::vector<run_extent>* extents_;
    size_t runs_before_ = runs_ ? runs_->size() : 0;
    size_t plain_before_ = plain_text_ ? plain_text_->size() : 0;
    size_t extents_before_ = extents_ ? extents_->size() : 0;
    std::string text_;
    bool rich_ = false;
};

}  // namespace

void parse_string_item(std::string_view item_xml, const xml::namespace_scope& names,
                       text_runs* runs, std::string* plain_text, std::vector<run_extent>* extents) {
    run_builder builder(runs, plain_text, extents);
    read_string_item(item_xml, names, builder);
    builder.finish();
}

}  // namespace tavrel::workbook
