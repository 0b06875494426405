// The ZIP reader on raw bytes: the directory is parsed, every entry extracted under a budget,
// and the entries that extract are written into a new archive that must read back the same:
// recompressed, copied as compressed bytes, or as new bytes around reused source blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "zip/zip_archive.h"

namespace {

using namespace tavrel::zip;

constexpr uint64_t kBudget = uint64_t{64} << 20;

struct memory_sink final : tavrel::platform::byte_sink {
    std::string bytes;
    bool write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    directory_result directory = read_directory({data, size});
    if (directory.status != zip_status::ok) {
        check(directory.entries.empty());
        return 0;
    }

    std::vector<std::string> contents;  // reserved: views into them stay valid
    std::vector<std::string> expected;  // what each written entry must read back as
    std::vector<output_entry> copies;
    contents.reserve(directory.entries.size());
    for (const entry& e : directory.entries) {
        std::string out;
        zip_status status = extract(e, out, kBudget);
        if (status != zip_status::ok) {
            check(out.empty());
            continue;
        }
        check(out.size() == e.uncompressed_size && crc32(out) == e.crc32);
        contents.push_back(std::move(out));
        expected.push_back(contents.back());
        output_entry copy;
        copy.name = e.name;
        if (contents.size() % 3 == 0) {
            copy.source = &e;
        } else if (contents.size() % 3 == 1) {
            copy.data = contents.back();
        } else {
            // a new first byte, then the rest reusing whatever blocks it can
            const std::string& content = contents.back();
            const std::string_view rest = std::string_view(content).substr(content.empty() ? 0 : 1);
            copy.segments = {std::string_view("<"), rest};
            copy.mostly_from = list_source_blocks(e, content, 0);
            expected.back() = "<" + std::string(rest);
        }
        copies.push_back(std::move(copy));
    }

    memory_sink sink;
    write_options options;
    options.threads = 1;
    options.level = 1;
    check(write_archive(copies, sink, options) == zip_status::ok);
    const std::vector<uint8_t> written(sink.bytes.begin(), sink.bytes.end());
    directory_result again = read_directory(written);
    check(again.status == zip_status::ok && again.entries.size() == copies.size());
    for (size_t i = 0; i < again.entries.size(); ++i) {
        std::string out;
        check(again.entries[i].name == copies[i].name);
        check(extract(again.entries[i], out, kBudget) == zip_status::ok && out == expected[i]);
    }
    return 0;
}
