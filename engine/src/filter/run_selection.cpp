#include "filter/run_selection.h"

namespace tavrel::filter {
namespace {

using workbook::string_piece;

// The window's rule over an item's pieces: each kept run's text decoded straight into `kept`,
// and with `whole` every piece's text there, a kept run's copied from it.
class selection final : public workbook::string_piece_visitor {
  public:
    selection(double min_size, std::string& kept, std::string* whole)
        : min_size_(min_size), kept_(kept), whole_(whole) {}

    std::string* text_for(const string_piece& piece) override {
        if (whole_) {
            piece_begin_ = whole_->size();
            return whole_;
        }
        return keeps(piece) ? &kept_ : nullptr;
    }
    void piece(const string_piece& piece) override {
        if (whole_ && keeps(piece)) kept_.append(*whole_, piece_begin_);
    }
    void restart() override {
        kept_.clear();
        if (whole_) whole_->clear();
    }

  private:
    bool keeps(const string_piece& piece) const {
        return reaches(counted_size(piece, false, false, 0), min_size_);
    }
    double min_size_;
    std::string& kept_;
    std::string* whole_;
    size_t piece_begin_ = 0;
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
    kept.clear();
    selection visitor(min_size, kept, nullptr);
    workbook::read_string_item(item_xml, names, visitor);
}

void read_selected_and_whole_text(std::string_view item_xml, const xml::namespace_scope& names,
                                  double min_size, std::string& kept, std::string& whole) {
    kept.clear();
    whole.clear();
    selection visitor(min_size, kept, &whole);
    workbook::read_string_item(item_xml, names, visitor);
}

}  // namespace tavrel::filter
