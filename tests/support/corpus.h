// The folder of real-world workbooks and its manifest. Tests that use it skip when it is absent
// and never write into it (copy a file to a temp_dir first).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrel::testing {

// The corpus folder: the TAVREL_CORPUS_DIR environment variable, else the folder the build was
// configured with; empty when neither exists.
std::filesystem::path corpus_dir();

struct corpus_file {
    std::filesystem::path path;                 // the workbook itself
    std::map<std::string, std::string> fields;  // MANIFEST.tsv columns by header name
};

// Every row of MANIFEST.tsv; empty without the corpus.
std::vector<corpus_file> corpus_manifest();

// The corpus's password-encrypted workbooks by file name, with the password each was saved
// with as its name, the manifest's notes or the test suite it comes from say (UTF-8); empty
// where none of those tells it.
const std::map<std::string, std::string>& corpus_passwords();

}  // namespace tavrel::testing
