/* Tavrel filter engine: the one C entry point shared by the window program and the CLI.
 * Plain C, so that any caller (and a C compiler) can use it. */
/* Fixed names: exFilter, FilterResult and the Tavrel... names are what callers compile and
 * link against, so their spelling never changes; the engine's own code is snake_case. */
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
                                              const char* column, double minSize, int32_t* progress,
                                              int32_t* total);

/* Why a call failed, for callers that explain failures to people (the CLI). */
enum {
    TavrelReasonNone = 0,
    TavrelReasonUnreadable = 1,        /* the file cannot be read (missing, a folder, OS error) */
    TavrelReasonNotZip = 2,            /* not a ZIP package at all */
    TavrelReasonLegacyWorkbook = 3,    /* an .xls workbook (OLE compound file) */
    TavrelReasonPasswordProtected = 4, /* an encrypted workbook (OLE compound file) */
    TavrelReasonTruncated = 5,         /* a ZIP whose end is missing */
    TavrelReasonDamagedEntry = 6,      /* an entry fails its CRC-32 or does not inflate */
    TavrelReasonDamagedZip = 7,        /* the ZIP directory or headers are inconsistent */
    TavrelReasonUnsupportedEntry = 8,  /* a compression method or ZIP encryption we cannot read */
    TavrelReasonOverMemoryBudget = 9,  /* the file or its entries exceed the memory budget */
    TavrelReasonNoSuchSheet = 10,      /* no sheet at the position, or no worksheet part for it */
    TavrelReasonBrokenSheet = 11,      /* the worksheet's XML is not well formed */
    TavrelReasonBadRowNumber = 12,     /* a row number of the worksheet is not valid */
    TavrelReasonCannotWrite = 13,      /* the output cannot be written */
    TavrelReasonNoWorkbook = 14,       /* a ZIP package without a workbook (another document) */
    TavrelReasonBrokenPart = 15,       /* a part the copy is built from cannot be read whole */
    TavrelReasonWrongPassword = 16,    /* an encrypted workbook the password given does not open */
    TavrelReasonUnsupportedEncryption = 17, /* an encryption kind or algorithm not read */
    TavrelReasonDamagedEncryption = 18      /* the encrypted package is damaged or fails its
                                               integrity check (detail: which) */
};

/* A failure reason: its code and a short UTF-8 detail (the entry or part concerned, where in
 * it, or the OS error), NUL-terminated and cut to fit. */
typedef struct TavrelFailure {
    int32_t reason;
    char detail[256];
} TavrelFailure;

/* Modes of exFilterEx, bits of `modes`; 0 is exFilter's behaviour. */
enum {
    TavrelModeAsShown = 1,    /* a run without a size of its own, and a plain string, takes the
                                 size the cell displays; cells holding no text stay as they are */
    TavrelModeKeepFormat = 2, /* kept runs keep their properties; a cell losing no run is not
                                 touched */
    TavrelModeDryRun = 4,   /* nothing is written: `stats` and `onChange` tell what would change */
    TavrelModeAllSheets = 8 /* every worksheet of the workbook, in workbook order; a sheet that
                               is not one (a chart, dialog or macro sheet, or one whose
                               relationship is missing or of another type) is passed over and
                               reported (onSkippedSheet); `sheetIndexes` is then ignored */
};

/* What a call changed (or, in a dry run, would change). A cell changes when the text it shows
 * differs after its rewrite (a shared or inline string's text, else the value as stored: a
 * number, 1 or 0 for a boolean, an error, a formula's cached result); a rewrite that only gives
 * it the replacement font does not count. */
typedef struct TavrelFilterStats {
    int64_t rowsWalked;        /* each sheet's rows times the columns, as `total` counts them */
    int64_t cellsChanged;      /* the calls of onChange */
    int64_t charactersRemoved; /* Unicode code points: before minus after, summed */
    /* Version 3: written only when the options' `size` reaches their third version, so that a
     * caller built against an older header gets the three fields above alone. */
    int64_t cellsKept;     /* the calls of onKept: table header and totals cells left alone */
    int64_t sheetsSkipped; /* the calls of onSkippedSheet */
} TavrelFilterStats;

/* Called once per changed cell, in sheet, column and row order, from the calling thread. The
 * strings are UTF-8 and live only during the call: the sheet's name, the reference of the cell
 * written ("C7"; in a merged range its top-left cell), its text before and after. */
typedef void(TAVREL_CDECL* TavrelChangeCallback)(void* context, const char* sheet, const char* cell,
                                                 const char* before, const char* after);

/* Why a walk left a cell exactly as it was (no new text, no new style), in every mode and in
 * exFilter too. A table names its columns by the texts of its header cells, which formulas,
 * pivot tables and slicers refer to, and its totals row holds its own labels and formulas: a
 * copy in which either changed is one Excel has to repair. */
enum {
    TavrelKeptTableHeader = 1, /* a header row of a table (headerRowCount, 1 when not given) */
    TavrelKeptTableTotals = 2  /* a totals row of a table (totalsRowCount) */
};

/* Called once per cell a walk left as it was, in the order the walks meet them, from the
 * calling thread: the sheet's name, the cell's reference ("C7"), why (TavrelKept*) and the
 * table's part ("xl/tables/table1.xml"). The strings live only during the call. */
typedef void(TAVREL_CDECL* TavrelKeptCallback)(void* context, const char* sheet, const char* cell,
                                               int32_t why, const char* table);

/* Why TavrelModeAllSheets passed over a sheet of the workbook's list: it is not a worksheet. */
enum {
    TavrelSkippedChartSheet = 1,
    TavrelSkippedDialogSheet = 2,
    TavrelSkippedMacroSheet = 3,     /* an Excel 4.0 macro sheet, international ones too */
    TavrelSkippedNoRelationship = 4, /* its relationship id is empty or names no relationship */
    TavrelSkippedOtherType = 5       /* its relationship is of some other type */
};

/* Called once per sheet TavrelModeAllSheets passed over, in workbook order, before any walk,
 * from the calling thread: the sheet's name as stored (UTF-8, living only during the call) and
 * why (TavrelSkipped*). */
typedef void(TAVREL_CDECL* TavrelSkippedSheetCallback)(void* context, const char* sheet,
                                                       int32_t why);

/* The same with the lengths of the texts in bytes, for texts that hold U+0000 (which a cell
 * stores as its escape "_x0000_"): `before` and `after` arrive whole, each NUL-terminated too. */
typedef void(TAVREL_CDECL* TavrelSizedChangeCallback)(void* context, const char* sheet,
                                                      const char* cell, const char* before,
                                                      size_t beforeSize, const char* after,
                                                      size_t afterSize);

/* The options of exFilterEx. `size` must be set to sizeof(TavrelFilterOptions): fields are only
 * ever appended, and a caller built against an older, shorter struct keeps working (a size
 * short of version 2, 3, 4, 5, 6 or 7 leaves that version's fields unset).
 *
 * Several columns and sheets in one pass: the workbook is opened once, every sheet named is
 * walked for every column named, and the copy is saved once. Sheets are walked in workbook
 * order and columns in ascending order, each once however often it is named (`columns`
 * entries are letters or ranges of them, "C:E"). Every sheet is counted and every column
 * checked before anything is rewritten: one that is not valid ends the call with the code it
 * would give alone (FilterRowsFailed, FilterBadColumn, FilterNoSheetName). `total` is written
 * once, with the rows the pass walks (each sheet's rows times the columns; when a column is
 * not valid, the sheets' rows alone), and `progress` counts the rows walked over all walks;
 * a pass of more than 2^31 - 1 rows counts both in steps of several rows. With more than one
 * sheet or column, each cell is rewritten at most once: a row whose cell lies in a merged range
 * whose top-left cell this call already wrote is passed over, so a range spanning several
 * columns keeps the text of its top-left cell as the first walk reaching it left it. One sheet
 * and one column keep exFilter's rule (the top-left cell is rewritten once per row of the
 * range). `stats` and `onChange` report every call, dry or not. */
typedef struct TavrelFilterOptions {
    uint32_t size;
    const char* path;       /* as exFilter */
    int32_t sheetIndex;     /* as exFilter */
    const char* column;     /* as exFilter */
    double minSize;         /* as exFilter */
    int32_t* progress;      /* as exFilter; may be NULL */
    int32_t* total;         /* as exFilter; may be NULL */
    const char* outputPath; /* UTF-8 path to save the copy to; NULL: the filtered name */
    TavrelFailure* failure; /* written on every call (TavrelReasonNone on success); may be NULL */
    /* Version 2. */
    uint32_t modes;                /* TavrelMode* bits */
    const char* const* columns;    /* several columns ("A", "C:E") in one pass; used when
                                      columnCount > 0 */
    uint32_t columnCount;          /*   (`column` is then ignored) */
    const int32_t* sheetIndexes;   /* several 0-based sheets in one pass; used when */
    uint32_t sheetCount;           /*   sheetCount > 0 (`sheetIndex` is then ignored) */
    TavrelFilterStats* stats;      /* written on every call; may be NULL */
    TavrelChangeCallback onChange; /* may be NULL */
    void* onChangeContext;
    /* Version 3. */
    TavrelKeptCallback onKept; /* may be NULL */
    void* onKeptContext;
    TavrelSkippedSheetCallback onSkippedSheet; /* may be NULL */
    void* onSkippedSheetContext;
    /* Version 4. */
    TavrelSizedChangeCallback onSizedChange; /* called instead of onChange when set, with
                                                onChangeContext; may be NULL */
    /* Version 5. */
    const char* password; /* UTF-8, NUL-terminated, for a workbook encrypted with a password
                             (NULL: none, and such a workbook fails with
                             TavrelReasonPasswordProtected). The copy is then encrypted with the
                             same password, kind and algorithms. The engine keeps no copy of it
                             after the call, and wipes the copies it made; the caller's buffer
                             is the caller's to wipe. */
    /* Version 6. */
    int64_t* cellsEmptied; /* written on every call: the changed cells whose text became empty
                              (the calls of onChange whose `before` is not empty and `after`
                              is); may be NULL. Counted without any callback, so that a caller
                              wanting the counts alone sets none and the walk reads no texts. */
    /* Version 7. */
    int64_t* cellsSkipped; /* written on every call: the cells a walk left as they were because
                              their text could not be read or written (the text kept would be
                              longer than a cell holds, the sheet's cells cannot be read or
                              replaced, or reading the cell failed); may be NULL. Each cell a walk
                              visits counts once, each cell of a merged range too. They are
                              neither changed nor kept (onKept). */
} TavrelFilterOptions;

/* The filter of exFilter, with the options above. A NULL `options` or a `size` smaller than
 * the first version of the struct returns FilterOpenFailed without touching anything. Linked
 * in by the programs that use it; the window program's executable exports exFilter alone. */
FilterResult TAVREL_CDECL exFilterEx(const TavrelFilterOptions* options);

/* The path exFilter saves the filtered copy of `path` to (UTF-8). Writes at most `capacity`
 * bytes, NUL included, into `out` (which may be NULL when `capacity` is 0) and returns the
 * length of the whole result without its NUL, so that a caller can size its buffer first.
 * The window program names the result with it; it is not exported from the executable. */
size_t TAVREL_CDECL TavrelFilteredPath(const char* path, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TAVREL_ENGINE_H */
