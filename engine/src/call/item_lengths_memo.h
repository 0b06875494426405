// The lengths a walk measured for each source item, so that an item that repeats down a column
// is measured once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "call/pass_report.h"

namespace tavrel::filter {

// The lengths of the text a cell shows and of the text the walk keeps of it.
struct kept_lengths {
    text_length shown, kept;
};

// Packed, as the items measured by position are short: lengths that do not fit are not
// remembered, and the item is measured again.
class item_lengths_memo {
  public:
    explicit item_lengths_memo(size_t items) : lengths_(items) {}
    std::optional<kept_lengths> find(size_t item) const {
        const packed& p = lengths_[item];
        if (p.shown_bytes == kUnknown) return std::nullopt;
        return kept_lengths{{p.shown_bytes, p.shown_points}, {p.kept_bytes, p.kept_points}};
    }
    // False when the lengths do not fit and are not remembered.
    bool remember(size_t item, const kept_lengths& lengths) {
        if (lengths.shown.bytes >= kUnknown || lengths.kept.bytes >= kUnknown) return false;
        lengths_[item] = {
            static_cast<uint16_t>(lengths.shown.bytes), static_cast<uint16_t>(lengths.shown.points),
            static_cast<uint16_t>(lengths.kept.bytes), static_cast<uint16_t>(lengths.kept.points)};
        return true;
    }

  private:
    static constexpr uint16_t kUnknown = UINT16_MAX;
    struct packed {
        uint16_t shown_bytes = kUnknown, shown_points = 0, kept_bytes = 0, kept_points = 0;
    };
    std::vector<packed> lengths_;
};

}  // namespace tavrel::filter
