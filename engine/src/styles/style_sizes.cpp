#include "styles/style_sizes.h"

#include <limits>
#include <optional>
#include <string_view>

#include "cells/cell_ref.h"
#include "cells/font_size.h"

namespace tavrel::workbook {
namespace {

// An unsigned index attribute, or nothing when absent or not a number.
std::optional<size_t> index_attribute(pugi::xml_node node, const char* name) {
    int64_t value = 0;
    if (!parse_decimal(node.attribute(name).value(), value) || value < 0 ||
        static_cast<uint64_t>(value) > std::numeric_limits<size_t>::max()) {
        return std::nullopt;
    }
    return static_cast<size_t>(value);
}

// The sizes of the fonts, in order; nothing for a font without a size that reads as a number.
std::vector<std::optional<double>> font_sizes(pugi::xml_node sheet) {
    std::vector<std::optional<double>> sizes;
    for (pugi::xml_node font : child_named(sheet, "fonts").children()) {
        if (!is_element(font, vocabulary::spreadsheet, "font")) continue;
        pugi::xml_node size = child_named(font, "sz");
        sizes.push_back(size ? read_font_size(size.attribute("val").value()) : std::nullopt);
    }
    return sizes;
}

// The font index of each xf of a list of formats (cellXfs, cellStyleXfs); an xf without one
// uses the first font, as spreadsheets read it.
std::vector<size_t> format_fonts(pugi::xml_node sheet, std::string_view list) {
    std::vector<size_t> fonts;
    for (pugi::xml_node xf : child_named(sheet, list).children()) {
        if (!is_element(xf, vocabulary::spreadsheet, "xf")) continue;
        fonts.push_back(index_attribute(xf, "fontId").value_or(0));
    }
    return fonts;
}

// The font of the Normal cell style (built-in style 0), else the first font.
size_t default_font_index(pugi::xml_node sheet) {
    const std::vector<size_t> style_fonts = format_fonts(sheet, "cellStyleXfs");
    std::optional<size_t> normal_format;
    for (pugi::xml_node style : child_named(sheet, "cellStyles").children()) {
        if (is_element(style, vocabulary::spreadsheet, "cellStyle") &&
            index_attribute(style, "builtinId") == size_t{0}) {
            normal_format = index_attribute(style, "xfId");
            break;
        }
    }
    const size_t format = normal_format.value_or(0);
    return format < style_fonts.size() ? style_fonts[format] : 0;
}

}  // namespace

style_sizes::style_sizes(const xml_part& styles) {
    const pugi::xml_node sheet = styles.root();
    if (!is_element(sheet, vocabulary::spreadsheet, "styleSheet")) return;
    const std::vector<std::optional<double>> fonts = font_sizes(sheet);
    const size_t default_index = default_font_index(sheet);
    if (default_index < fonts.size() && fonts[default_index]) {
        default_font_ = *fonts[default_index];
    } else if (!fonts.empty() && fonts.front()) {
        default_font_ = *fonts.front();
    }
    for (const size_t font : format_fonts(sheet, "cellXfs")) {
        const bool sized = font < fonts.size() && fonts[font];
        formats_.push_back(sized ? *fonts[font] : default_font_);
    }
}

}  // namespace tavrel::workbook
