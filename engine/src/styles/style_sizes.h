// The font size each cell format of a workbook displays its text at, read once per call from the
// style sheet into flat tables, so that a cell's size costs one index.
#pragma once

#include <cstdint>
#include <vector>

#include "xml/xml_part.h"

namespace tavrel::workbook {

// What a spreadsheet shows when nothing gives a size at all: the default of Excel's and
// LibreOffice's blank workbooks.
inline constexpr double kFallbackFontSize = 11;

class style_sizes {
  public:
    // No style sheet: every cell shows the fallback size.
    style_sizes() = default;
    // Reads the fonts and cell formats of the style sheet, as far as they could be read.
    explicit style_sizes(const xml_part& styles);

    // The size of the font of cell format `style` (cellXfs); a format without a font, or whose
    // font gives no size, shows the default font's. An index past the formats reads as the
    // first format, which is what a spreadsheet falls back to.
    double of_style(uint32_t style) const {
        if (style < formats_.size()) return formats_[style];
        return formats_.empty() ? default_font_ : formats_.front();
    }
    // The size of the workbook's default font (the Normal style's), which fills in for fonts
    // without a size of their own.
    double default_font() const { return default_font_; }

  private:
    std::vector<double> formats_;  // by cell format
    double default_font_ = kFallbackFontSize;
};

}  // namespace tavrel::workbook
