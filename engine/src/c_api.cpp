// The C boundary: arguments checked, every exception caught, the outcome a code.
#include <tavrel/engine.h>

#include <cstring>

#include "engine_startup.h"
#include "filter/filter.h"
#include "filter/filtered_path.h"

extern "C" FilterResult exFilter(const char* path, int32_t sheetIndex, const char* column,
                                 double minSize, int32_t* progress, int32_t* total) {
    try {
        tavrel::wait_for_engine_startup();
        tavrel::filter::filter_request request{path ? path : "", sheetIndex, column,
                                               minSize,          progress,   total};
        return tavrel::filter::run_filter(request);
    } catch (...) {
        // only copying the path can throw here (out of memory): nothing was opened
        return FilterOpenFailed;
    }
}

extern "C" size_t TavrelFilteredPath(const char* path, char* out, size_t capacity) {
    try {
        std::string result = tavrel::filter::FilteredPath(path ? path : "");
        if (out && capacity > 0) {
            size_t n = result.size() < capacity - 1 ? result.size() : capacity - 1;
            std::memcpy(out, result.data(), n);
            out[n] = '\0';
        }
        return result.size();
    } catch (...) {
        if (out && capacity > 0) out[0] = '\0';
        return 0;
    }
}
