// What a string item's reader hands on, written down so that two readings can be compared.
#pragma once

#include <string>

#include "strings/string_item.h"

namespace tavrel::testing {

// Each piece handed on, with its text: every text decoded, or (`sized_only`) only those of
// pieces of at least 10 pt of their own, so that the texts only checked are read too.
class piece_record final : public workbook::string_piece_visitor {
  public:
    explicit piece_record(bool sized_only) : sized_only_(sized_only) {}
    std::string seen;
    std::string* text_for(const workbook::string_piece& piece) override {
        text_.clear();
        return !sized_only_ || piece.own_size.value_or(0) >= 10 ? &text_ : nullptr;
    }
    void piece(const workbook::string_piece& piece) override {
        seen += std::to_string(piece.begin) + "-" + std::to_string(piece.end) +
                (piece.run ? " run" : " text") + (piece.properties ? " properties" : "") +
                (piece.own_size ? " size " + std::to_string(*piece.own_size) : "") + " font '" +
                std::string(piece.font_name) + "' [" + text_ + "]\n";
        text_.clear();
    }
    void restart() override { seen.clear(); }

  private:
    bool sized_only_;
    std::string text_;
};

}  // namespace tavrel::testing
