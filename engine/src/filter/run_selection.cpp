#include "filter/run_selection.h"

namespace tavrel::filter {

std::string selected_text(const workbook::TextRuns& runs, double min_size) {
    std::string text;
    for (const workbook::TextRun& run : runs) {
        if (run.font && run.font->size >= min_size) text += run.text;
    }
    return text;
}

}  // namespace tavrel::filter
