// The compound-file reader on raw bytes: the directory is read, every stream under a budget,
// and the streams that read are written into a new compound file that must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cfb/compound_file.h"
#include "cfb/compound_writer.h"

namespace {

using namespace tavrel::cfb;

constexpr uint64_t kBudget = uint64_t{16} << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compound_file compound;
    if (compound.open({data, size}) != cfb_status::ok) return 0;
    std::vector<compound_node> copies;
    for (const directory_entry& entry : compound.entries()) {
        if (entry.type != entry_type::stream || entry.name.empty() || entry.name.size() > 31)
            continue;
        std::string out;
        const cfb_status status = compound.read_stream(entry, out, kBudget);
        if (status != cfb_status::ok) {
            check(out.empty());
            continue;
        }
        check(out.size() == entry.size);
        // names in the copy must differ as the format compares them
        copies.push_back({entry.name + u"#" +
                              std::u16string(1, char16_t(u'a' + copies.size() % 26)) +
                              std::u16string(copies.size() / 26, u'x'),
                          false,
                          std::move(out),
                          {}});
        if (copies.back().name.size() > 31) copies.pop_back();
    }
    const std::string written = write_compound_file(copies);
    compound_file again;
    check(again.open({reinterpret_cast<const uint8_t*>(written.data()), written.size()}) ==
          cfb_status::ok);
    for (const compound_node& copy : copies) {
        std::string out;
        check(again.read_stream(copy.name, out, kBudget) == cfb_status::ok && out == copy.data);
    }
    return 0;
}
