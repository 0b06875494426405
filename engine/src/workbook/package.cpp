#include "workbook/package.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine_startup.h"
#include "platform/file_io.h"

namespace tavrel::workbook {
namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Inflates every entry on the machine's cores; the first failure wins.
bool extract_all(const std::vector<zip::entry>& entries, std::vector<std::string>& out,
                 uint64_t budget) {
    uint64_t declared = 0;
    for (const auto& e : entries) {
        declared += e.uncompressed_size;
        if (declared > budget) return false;
    }
    out.resize(entries.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (size_t i = next++; i < entries.size() && ok; i = next++) {
            if (zip::extract(entries[i], out[i], budget) != zip::zip_status::ok) ok = false;
        }
    };
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads && t < entries.size(); ++t) pool.emplace_back(work);
    work();
    pool.clear();
    return ok;
}

}  // namespace

uint64_t uncompressed_budget() {
    return startup_uncompressed_budget();
}

uint64_t measure_uncompressed_budget() {
    if constexpr (sizeof(void*) == 4) {
        // Any 32-bit build, whatever its system. Measured in 32 bits, a call peaks at about 2
        // bytes of address space per declared byte (the file, the models and the output beside
        // the parts), so 1.5 GiB fits in the 4 GiB of a large-address-aware process with room
        // for fragmentation; in 2 GiB a larger package ends when an allocation fails.
        return uint64_t{1536} << 20;
    } else {
        uint64_t physical = platform::physical_memory_bytes();
        uint64_t cap = uint64_t{8} << 30;
        return physical == 0 ? cap : std::min(cap, physical / 3);
    }
}

std::string normalise_part_name(std::string_view entry_name) {
    std::string name(entry_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    std::string lower = lower_ascii(name);
    if (lower == "[content_types].xml") return "[Content_Types].xml";
    if (lower == "xl/sharedstrings.xml") return "xl/sharedStrings.xml";
    return name;
}

bool package::open(const std::string& utf8_path) {
    source_path_ = utf8_path;
    uint64_t budget = uncompressed_budget();
    if (platform::read_file(utf8_path, file_, budget) != platform::read_status::ok) return false;
    if (file_.empty()) return false;
    auto directory = zip::read_directory(file_);
    if (directory.status != zip::zip_status::ok) return false;
    entries_ = std::move(directory.entries);
    std::vector<std::string> data;
    if (!extract_all(entries_, data, budget)) return false;
    parts_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        auto part = std::make_unique<package_part>();
        part->name = normalise_part_name(entries_[i].name);
        part->entry = &entries_[i];
        part->data = std::move(data[i]);
        // part names compare without regard to ASCII case; a second entry under an equal name
        // cannot be addressed, but is still written back as it was
        by_name_.emplace(lower_ascii(part->name), part.get());
        parts_.push_back(std::move(part));
    }
    return true;
}

package_part* package::find(std::string_view name) {
    auto it = by_name_.find(lower_ascii(name));
    return it == by_name_.end() ? nullptr : it->second;
}

const package_part* package::find(std::string_view name) const {
    auto it = by_name_.find(lower_ascii(name));
    return it == by_name_.end() ? nullptr : it->second;
}

package_part& package::add(std::string name, std::string data) {
    auto part = std::make_unique<package_part>();
    part->name = std::move(name);
    part->data = std::move(data);
    package_part& ref = *part;
    by_name_[lower_ascii(ref.name)] = &ref;
    parts_.push_back(std::move(part));
    return ref;
}

}  // namespace tavrel::workbook
