#include "filter/run_selection.h"

namespace tavrel::filter {
namespace {

using workbook::string_piece;

// A rule over an item's pieces: each kept piece's text decoded straight into `kept`, and with
// `whole` every piece's text there, a kept one's copied from it. With `tells_text` and without
// `whole`, a dropped piece's text is decoded until some text is seen, so that an item holding
// none is told; else a dropped piece's text is not decoded.
class selection final : public workbook::string_piece_visitor {
  public:
    selection(const piece_counting& counting, std::string& kept, std::string* whole,
              bool tells_text)
        : counting_(counting),
          kept_(kept),
          whole_(whole),
          tells_text_(tells_text),
          text_seen_(!tells_text) {}

    std::string* text_for(const string_piece& piece) override {
        if (whole_) {
            piece_begin_ = whole_->size();
            return whole_;
        }
        if (keeps(piece)) return &kept_;
        dropped_.clear();
        return text_seen_ ? nullptr : &dropped_;
    }
    void piece(const string_piece& piece) override {
        if (whole_ && keeps(piece)) kept_.append(*whole_, piece_begin_);
        text_seen_ = text_seen_ || !kept_.empty() || !dropped_.empty();
    }
    void restart() override {
        kept_.clear();
        if (whole_) whole_->clear();
        dropped_.clear();
        text_seen_ = !tells_text_;
    }
    bool text_seen() const { return whole_ ? !whole_->empty() : text_seen_; }

  private:
    bool keeps(const string_piece& piece) const {
        return reaches(counted_size(piece, counting_.as_shown, false, counting_.shown_size),
                       counting_.min_size);
    }
    piece_counting counting_;
    std::string& kept_;
    std::string* whole_;
    size_t piece_begin_ = 0;
    std::string dropped_;  // a dropped piece's text, decoded to see whether it holds any
    bool tells_text_;
    bool text_seen_;  // from the start when an item holding none need not be told
};

}  // namespace

std::optional<double> counted_size(const string_piece& piece, bool as_shown, bool inline_string,
                                   double shown_size) {
    if (inline_string && !as_shown) return std::nullopt;
    if (as_shown && !(piece.run && piece.own_size)) return shown_size;
    if (!piece.properties) return std::nullopt;
    return piece.own_size.value_or(0);
}

string_piece run_piece(const workbook::TextRun& run, bool own_size) {
    string_piece piece;
    piece.run = true;
    piece.properties = run.font.has_value();
    if (run.font && own_size) piece.own_size = run.font->size;
    return piece;
}

std::string selected_text(const workbook::text_runs& runs, double min_size) {
    std::string text;
    for (const workbook::TextRun& run : runs) {
        // a size of 0 stands for none, and counts as 0 either way
        if (reaches(counted_size(run_piece(run, true), false, false, 0), min_size))
            text += run.text;
    }
    return text;
}

void read_selected_text(std::string_view item_xml, const xml::namespace_scope& names,
                        double min_size, std::string& kept) {
    read_counted_text(item_xml, names, {min_size}, kept);
}

void read_selected_and_whole_text(std::string_view item_xml, const xml::namespace_scope& names,
                                  double min_size, std::string& kept, std::string& whole) {
    read_counted_text(item_xml, names, {min_size}, kept, &whole);
}

void read_counted_text(std::string_view item_xml, const xml::namespace_scope& names,
                       const piece_counting& counting, std::string& kept, std::string* whole,
                       bool* holds_text) {
    kept.clear();
    if (whole) whole->clear();
    selection visitor(counting, kept, whole, holds_text != nullptr);
    workbook::read_string_item(item_xml, names, visitor);
    if (holds_text) *holds_text = visitor.text_seen();
}

}  // namespace tavrel::filter
