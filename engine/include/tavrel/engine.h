/* Tavrel filter engine: the one C entry point shared by the window program and the CLI.
 * Plain C, so that any caller (and a C compiler) can use it. */
#ifndef TAVREL_ENGINE_H
#define TAVREL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TAVREL_API __declspec(dllexport)
#define TAVREL_CDECL __cdecl
#else
#define TAVREL_API __attribute__((visibility("default")))
#define TAVREL_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Outcome of one filter call; a 32-bit signed integer. */
typedef int32_t FilterResult;

enum {
    FilterOk = 0,          /* the filtered copy was saved */
    FilterOpenFailed = 1,  /* the workbook cannot be opened */
    FilterRowsFailed = 2,  /* the rows of the sheet cannot be read */
    FilterBadColumn = 3,   /* the column letters do not name a valid column */
    FilterNoSheetName = 4, /* the sheet at the given position has an empty name */
    FilterSaveFailed = 5   /* saving the filtered copy failed */
};

/* Filters one column of a workbook by font size and saves the copy under the filtered name.
 *   path        UTF-8 path of the source workbook (NULL reads as empty)
 *   sheetIndex  0-based position of the sheet in the workbook's sheet list
 *   column      column letters, ASCII, either case (NULL reads as empty)
 *   minSize     smallest font size in points whose text is kept
 *   progress    rows done so far; written only, as relaxed 32-bit stores
 *   total       rows the walk covers; written once the rows are counted
 * Never throws; every outcome is the returned code. */
TAVREL_API FilterResult TAVREL_CDECL exFilter(const char* path, int32_t sheetIndex,
                                              const char* column, double minSize,
                                              int32_t* progress, int32_t* total);

/* The path exFilter saves the filtered copy of `path` to (UTF-8). Writes at most `capacity`
 * bytes, NUL included, into `out` (which may be NULL when `capacity` is 0) and returns the
 * length of the whole result without its NUL, so that a caller can size its buffer first.
 * The window program names the result with it; it is not exported from the executable. */
size_t TAVREL_CDECL TavrelFilteredPath(const char* path, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_ENGINE_H */
