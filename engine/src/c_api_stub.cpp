// Temporary entry until the filter lands.
#include <tavrel/engine.h>
extern "C" FilterResult exFilter(const char*, int32_t, const char*, double, int32_t*, int32_t*) {
    return FilterOpenFailed;
}
extern "C" size_t TavrelFilteredPath(const char*, char*, size_t) { return 0; }
