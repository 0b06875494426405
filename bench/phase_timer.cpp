// Where one filter call spends its time: the steps of the filter walk, timed one by one on the
// engine's own operations. For finding what to optimise; bench/run.sh times the whole program.
//
//     tavrel_phase_timer IN.xlsx [COLUMN] [MIN_SIZE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "filter/filter.h"
#include "filter/filtered_path.h"
#include "workbook/cell_ref.h"
#include "workbook/workbook.h"

namespace {

using namespace tavrel::workbook;
using clock_type = std::chrono::steady_clock;

class phase_clock {
  public:
    void mark(const char* phase) {
        const auto now = clock_type::now();
        std::printf("%-12s %8.3f s\n", phase, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

  private:
    clock_type::time_point last_ = clock_type::now();
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IN.xlsx [COLUMN] [MIN_SIZE]\n", argv[0]);
        return 64;
    }
    const std::string path = argv[1];
    const std::string column_text = argc > 2 ? argv[2] : "A";
    const double min_size = argc > 3 ? std::atof(argv[3]) : 10.0;
    phase_clock clock;

    auto owned = std::make_unique<Workbook>();
    Workbook& workbook = *owned;
    if (!OpenWorkbook(path, workbook)) return 1;
    clock.mark("open");
    const std::string sheet = SheetNameAt(workbook, 0);
    const auto rows = CountSheetRows(workbook, sheet);
    if (!rows) return 2;
    clock.mark("count rows");
    const auto column = ColumnNumber(column_text);
    if (!column) return 3;
    tavrel::filter::rewrite_column(workbook, sheet, *column, *rows, min_size, {});
    clock.mark("walk");
    if (!SaveWorkbookAs(workbook, tavrel::filter::FilteredPath(path))) return 5;
    clock.mark("save");
    owned.reset();
    clock.mark("release");
    std::printf("rows %d\n", *rows);
    return 0;
}
