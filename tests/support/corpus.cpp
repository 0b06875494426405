#include "corpus.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrel::testing {
namespace {

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    return cells;
}

}  // namespace

std::filesystem::path corpus_dir() {
    std::filesystem::path dir;
    if (const char* from_env = std::getenv("TAVREL_CORPUS_DIR"); from_env && *from_env) {
        dir = from_env;
    } else {
#ifdef TAVREL_CORPUS_DIR
        dir = TAVREL_CORPUS_DIR;
#endif
    }
    std::error_code ignored;
    if (dir.empty() || !std::filesystem::is_directory(dir, ignored)) return {};
    return dir;
}

std::vector<corpus_file> corpus_manifest() {
    const std::filesystem::path dir = corpus_dir();
    if (dir.empty()) return {};
    std::ifstream in(dir / "MANIFEST.tsv");
    std::string line;
    if (!std::getline(in, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> header = split_tabs(line);

    std::vector<corpus_file> files;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> cells = split_tabs(line);
        corpus_file file;
        for (size_t i = 0; i < header.size() && i < cells.size(); ++i) {
            file.fields[header[i]] = cells[i];
        }
        file.path = dir / "files" / file.fields["file"];
        files.push_back(std::move(file));
    }
    return files;
}

const std::map<std::string, std::string>& corpus_passwords() {
    static const std::map<std::string, std::string> passwords = {
        {"xlnt__5_encrypted_agile.xlsx", "secret"},
        {"xlnt__6_encrypted_libre.xlsx", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
        {"xlnt__7_encrypted_standard.xlsx", "password"},
        {"xlnt__8_encrypted_numbers.xlsx", "secret"},
        {"edr__agile_AES256_SHA512_CBC_pwd_password.xlsx", "password"},
        {"edr__standard_AES128_SHA1_ECB_pwd_password.xlsx", "password"},
        {"edr__agile_RC2_SHA1_CBC_pwd_password.xlsx", "password"},
        {"poi__protected_passtika.xlsx", "tika"},
        {"calamine__pass_protected.xlsx", ""},
    };
    return passwords;
}

}  // namespace tavrel::testing
