// A run of a rich-text cell value, as the engine reads and writes it.
// Fixed names: TextRun and RunFont keep the design's spelling, like every PascalCase name of
// the engine; the rest is snake_case.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel::workbook {

struct RunFont {
    std::string family;
    double size = 0;  // points; 0 when the run's properties give no size
};

struct TextRun {
    std::string text;             // UTF-8, escapes decoded
    std::optional<RunFont> font;  // absent when the run has no properties element
};

using text_runs = std::vector<TextRun>;

}  // namespace tavrel::workbook
