// Where one filter call spends its time: the steps of the filter walk, timed one by one on the
// engine's own operations. For finding what to optimise; bench/run.sh times the whole program.
//
//     tavrel_phase_timer IN.xlsx [COLUMN] [MIN_SIZE] [--as-shown] [--keep-format]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define TAVREL_HAS_RUSAGE 1
#endif

#include "call/column_walk.h"
#include "call/filtered_path.h"
#include "cells/cell_ref.h"
#include "sheet/worksheet.h"
#include "workbook/workbook.h"

namespace {

using namespace tavrel::workbook;
using clock_type = std::chrono::steady_clock;

// Resident memory now and at its peak so far, where the system tells it (Linux).
std::string memory_now() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return {};
    char line[256];
    long resident = -1, peak = -1;
    while (std::fgets(line, sizeof line, status)) {
        std::sscanf(line, "VmRSS: %ld", &resident);
        std::sscanf(line, "VmHWM: %ld", &peak);
    }
    std::fclose(status);
    if (resident < 0 || peak < 0) return {};
    return "  [RSS " + std::to_string(resident / 1024) + " MB, peak " +
           std::to_string(peak / 1024) + " MB]";
}

// Processor time of this thread where the platform tells it, else of the process.
double processor_seconds() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
#else
    return double(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// What the process's threads have used so far, where the system tells it: with the calling
// thread's processor time, it tells a phase that waited or ran in the kernel from one that
// computed.
struct process_usage {
    double user = 0;
    double system = 0;
    long faults = 0;

    static process_usage now() {
        process_usage usage;
#ifdef TAVREL_HAS_RUSAGE
        rusage r{};
        if (getrusage(RUSAGE_SELF, &r) == 0) {
            usage.user = double(r.ru_utime.tv_sec) + double(r.ru_utime.tv_usec) / 1e6;
            usage.system = double(r.ru_stime.tv_sec) + double(r.ru_stime.tv_usec) / 1e6;
            usage.faults = r.ru_minflt + r.ru_majflt;
        }
#endif
        return usage;
    }
};

class phase_clock {
  public:
    void mark(const char* phase, const char* note = "") {
        const auto now = clock_type::now();
        const process_usage usage = process_usage::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        const double own = processor_seconds();
        char used[128] = "";
#ifdef TAVREL_HAS_RUSAGE
        std::snprintf(used, sizeof used,
                      " {user %.3f s, system %.3f s, %ld faults; this thread %.3f s}",
                      usage.user - last_usage_.user, usage.system - last_usage_.system,
                      usage.faults - last_usage_.faults, own - last_own_);
#endif
        std::printf("%-12s %8.3f s %s%s%s\n", phase, seconds, note, used, memory_now().c_str());
        last_ = now;
        last_usage_ = usage;
        last_own_ = own;
    }

  private:
    clock_type::time_point last_ = clock_type::now();
    process_usage last_usage_ = process_usage::now();
    double last_own_ = processor_seconds();
};

// Strings that are never empty: the sheet scan on its own, without waiting for the table.
class no_strings final : public shared_string_probe {
  public:
    void rows_met() override {}
    bool shared_string_is_empty(int64_t) override { return false; }
};

// The row count's scan of the sheet again, alone on one core: the count phase above also waits
// for the shared strings read beside it.
void time_sheet_scan(Workbook& workbook, const std::string& sheet, phase_clock& clock) {
    const package_part* part = workbook.source_of(workbook.worksheet(sheet));
    if (!part) return;
    no_strings probe;
    const double processor_before = processor_seconds();
    worksheet_part().load(part->data, probe);
    // the processor time too: on a loaded machine the wall time says little
    const double processor = processor_seconds() - processor_before;
    char rate[96];
    std::snprintf(rate, sizeof rate, "(%zu bytes of sheet XML, %.4f s of processor time)",
                  part->data.size(), processor);
    clock.mark("sheet scan", rate);
}

}  // namespace

int main(int argc, char** argv) {
    // the modes' flags anywhere, the other arguments in order
    tavrel::filter::cell_modes modes;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--as-shown") {
            modes.as_shown = true;
        } else if (argument == "--keep-format") {
            modes.keep_format = true;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        std::fprintf(stderr, "usage: %s IN.xlsx [COLUMN] [MIN_SIZE] [--as-shown] [--keep-format]\n",
                     argv[0]);
        return 64;
    }
    const std::string path = positional[0];
    const std::string column_text = positional.size() > 1 ? positional[1] : "A";
    modes.min_size = positional.size() > 2 ? std::atof(positional[2].c_str()) : 10.0;
    phase_clock clock;

    auto owned = std::make_unique<Workbook>();
    Workbook& workbook = *owned;
    if (!OpenWorkbook(path, workbook)) return 1;
    clock.mark("open");
    const std::string sheet = SheetNameAt(workbook, 0);
    const auto rows = CountSheetRows(workbook, sheet);
    if (!rows) return 2;
    clock.mark("count rows");
    time_sheet_scan(workbook, sheet, clock);
    const auto column = ColumnNumber(column_text);
    if (!column) return 3;
    tavrel::filter::walk_column(workbook, sheet, *column, *rows, modes, {});
    clock.mark("walk");
    if (!SaveWorkbookAs(workbook, tavrel::filter::FilteredPath(path))) return 5;
    clock.mark("save");
    owned.reset();
    clock.mark("release");
    std::printf("rows %d\n", *rows);
    return 0;
}
