// Reading string items straight from their XML in the shapes spreadsheet programs write, for
// the walk's fast paths: an item of plain text elements and runs, each run of a properties
// element made of empty elements and one text element. Anything else ends the read, and the
// general reader (parse_string_item) takes the item.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/font_size.h"
#include "xml/xml_text.h"

namespace tavrel::filter {

// A cursor over an item's bytes that accepts only exact pieces of markup; anything it does not
// expect ends the read, and the general reader takes the item.
class item_cursor {
  public:
    explicit item_cursor(std::string_view xml) : xml_(xml) {}

    bool at_end() const { return pos_ == xml_.size(); }
    size_t position() const { return pos_; }
    // Takes `piece`, a literal, when the bytes at the cursor are exactly it (compared with the
    // literal's length known, so without a call).
    template <size_t N>
    bool take(const char (&piece)[N]) {
        if (!at(piece)) return false;
        pos_ += N - 1;
        return true;
    }
    template <size_t N>
    bool at(const char (&piece)[N]) const {
        return xml_.size() - pos_ >= N - 1 && std::memcmp(xml_.data() + pos_, piece, N - 1) == 0;
    }

    // An empty element without prefix and with at most one double-quoted attribute whose value
    // holds no reference: `<name/>` or `<name attribute="value"/>`. Gives the names and value.
    bool take_empty_element(std::string_view& name, std::string_view& attribute,
                            std::string_view& value) {
        if (!take("<") || !take_name(name)) return false;
        attribute = value = {};
        if (take("/>")) return true;
        if (!take(" ") || !take_name(attribute) || !take("=\"")) return false;
        const size_t value_begin = pos_;
        for (; pos_ < xml_.size() && xml_[pos_] != '"'; ++pos_) {
            if (xml_[pos_] == '<' || xml_[pos_] == '&') return false;
        }
        value = xml_.substr(value_begin, pos_ - value_begin);
        return take("\"/>");
    }

    // A text element's start tag, its character data and its end tag. With `decode`, its text
    // as the general reader gives it is appended to `out`; without, the text is only checked.
    bool take_text_element(bool decode, std::string& out) {
        if (!take("<t>") && !take("<t xml:space=\"preserve\">")) return false;
        const size_t begin = pos_;
        const size_t end = xml_.find('<', begin);
        pos_ = end == std::string_view::npos ? xml_.size() : end;
        const std::string_view raw = xml_.substr(begin, pos_ - begin);
        if (!take("</t>")) return false;
        const bool references = raw.find('&') != std::string_view::npos;
        const bool carriage_return = raw.find('\r') != std::string_view::npos;
        if (!decode) return !references || xml::references_are_valid(raw);
        const size_t text_begin = out.size();
        if (references || carriage_return) {
            if (!xml::append_unescaped(raw, out)) return false;
        } else {
            out.append(raw);
        }
        const std::string_view text = std::string_view(out).substr(text_begin);
        if (text.find("_x") != std::string_view::npos) {
            const std::string decoded = xml::decode_xstring(text);
            out.resize(text_begin);
            out += decoded;
        }
        return true;
    }

  private:
    // An ASCII name without prefix.
    bool take_name(std::string_view& name) {
        const size_t begin = pos_;
        while (pos_ < xml_.size()) {
            const char c = xml_[pos_];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && !(pos_ > begin && c >= '0' && c <= '9')) break;
            ++pos_;
        }
        name = xml_.substr(begin, pos_ - begin);
        return pos_ > begin;
    }

    std::string_view xml_;
    size_t pos_ = 0;
};

// One text element or run of an item, as read_common_item() hands it on.
struct item_piece {
    size_t begin = 0, end = 0;       // the element's bytes in the item
    bool run = false;                // a run; else a text element outside runs
    bool properties = false;         // the run has a properties element
    std::optional<double> own_size;  // its first size element's value, when it reads as one
};

// Reads an item of the common shapes (root `<si>` without attributes), piece by piece. For each,
// `wants_text(piece)` (properties known, `end` not yet) tells whether its text is decoded: then
// `text` holds it, else the text is only checked and `text` is empty; `visit(piece, text)` is
// called once the piece is read whole. False when the item has another shape (visit may
// have been called for the pieces before).
template <typename WantsText, typename Visit>
bool read_common_item(std::string_view item_xml, std::string& text, WantsText&& wants_text,
                      Visit&& visit) {
    item_cursor c(item_xml);
    if (!c.take("<si>")) return false;
    while (!c.take("</si>")) {
        item_piece piece;
        piece.begin = c.position();
        text.clear();
        if (c.at("<t")) {
            if (!c.take_text_element(wants_text(piece), text)) return false;
        } else {
            if (!c.take("<r>")) return false;
            piece.run = true;
            if (c.take("<rPr>")) {
                piece.properties = true;
                bool size_seen = false;
                std::string_view name, attribute, value;
                while (!c.take("</rPr>")) {
                    if (!c.take_empty_element(name, attribute, value)) return false;
                    // the first size counts; a value that does not read as a number gives none
                    if (name == "sz" && !size_seen) {
                        size_seen = true;
                        if (attribute != "val") continue;
                        if (value.find('\r') != std::string_view::npos) return false;
                        piece.own_size = workbook::read_font_size(value);
                    }
                }
            }
            if (!c.take_text_element(wants_text(piece), text) || !c.take("</r>")) return false;
        }
        piece.end = c.position();
        visit(piece, std::string_view(text));
    }
    return c.at_end();
}

}  // namespace tavrel::filter
