// The workbooks a command line names: files as given, and folders walked for workbooks, with
// where each copy goes when an output folder is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::cli {

struct input_file {
    std::string path;              // UTF-8
    std::string output_path;       // empty: the engine's filtered name beside the source
    std::string problem;           // set when the input cannot be filtered (a folder not readable)
    int32_t problem_reason = 0;    // its TavrelReason or cli_reason
    std::string_view skip_reason;  // set when the file is passed over: "lock_file",
                                   // "filtered_copy", "named_twice"
};

struct batch_inputs {
    std::vector<input_file> files;  // skipped ones included, in their place
    size_t skipped = 0;             // files passed over (outputs, lock files, named twice)
    bool any_folder = false;        // a folder was named: the batch reports file by file
    std::vector<std::string> folders_without_workbooks;  // named folders that gave no file
};

// Whether a file found in a folder is a workbook to filter: .xlsx, .xlsm, .xltx or .xltm in
// any case, neither a copy this tool wrote ("_已过滤" in its name) nor an Office lock file
// ("~$" in front).
bool is_workbook_name(std::string_view file_name);
bool is_skipped_name(std::string_view file_name);

// Files stay in the order given; a folder gives its workbooks in sorted order, depth first,
// without following links to folders. A file met a second time (named twice, or also found in
// a folder) is passed over. With `output_dir` each copy is written under it: a
// file's copy at its top, a folder's copies mirroring the tree beneath that folder.
batch_inputs collect_inputs(const std::vector<std::string>& arguments,
                            const std::string& output_dir);

}  // namespace tavrel::cli
