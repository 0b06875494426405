#include "package/package.h"

#include <algorithm>
#include <atomic>

#include "ascii.h"
#include "crypto/encrypted_package.h"
#include "package/ole_sniff.h"
#include "platform/file_io.h"
#include "platform/large_buffer.h"
#include "platform/memory_budget.h"
#include "platform/parallel.h"

namespace tavrel::workbook {
namespace {

// Smaller compressed bytes are held: reading them back would cost more than they take.
constexpr size_t kMinSetAsideBytes = size_t{64} << 10;

open_result failed(fault_reason reason, std::string detail = {}) {
    return {{reason, {}, std::nullopt, std::move(detail)}};
}

// What the ZIP reader's status says of the entry `entry` (empty: of the directory, the whole
// archive), in the note a person reads after its name.
open_result zip_failed(zip::zip_status status, const std::string& entry) {
    const auto in_entry = [&entry](fault_reason reason, const char* what) {
        return open_result{{reason, entry, std::nullopt, what}};
    };
    switch (status) {
        case zip::zip_status::encrypted:
            return in_entry(fault_reason::unsupported_entry, "encrypted");
        case zip::zip_status::unsupported_method:
            return in_entry(fault_reason::unsupported_entry, "compression method");
        case zip::zip_status::bad_crc:
            return in_entry(fault_reason::damaged_entry, "CRC-32");
        case zip::zip_status::overlapping:
            return in_entry(fault_reason::damaged_zip, "shares bytes with another entry");
        case zip::zip_status::size_mismatch:
        case zip::zip_status::malformed:
            if (!entry.empty()) return in_entry(fault_reason::damaged_entry, "Deflate");
            return failed(fault_reason::damaged_zip);
        default:
            return failed(fault_reason::damaged_zip);
    }
}

// What the source file and its inflated entries take, as the directory declares them; more
// than `budget` when they cannot fit.
uint64_t declared_bytes(uint64_t file_size, const std::vector<zip::entry>& entries,
                        uint64_t budget) {
    uint64_t declared = file_size;
    for (const auto& e : entries) {
        if (e.uncompressed_size > budget - std::min(declared, budget)) return budget + 1;
        declared += e.uncompressed_size;
    }
    return declared;
}

// Inflates every entry on the machine's cores; the failure of the earliest entry is reported.
open_result extract_all(const std::vector<zip::entry>& entries, std::vector<std::string>& out,
                        uint64_t budget) {
    out.resize(entries.size());
    std::vector<zip::zip_status> statuses(entries.size(), zip::zip_status::ok);
    std::atomic<bool> ok{true};
    // more than four threads gain little: the entries are few and of very different sizes
    platform::parallel_for(entries.size(), std::min(platform::hardware_threads(), 4u),
                           [&](size_t i) {
                               if (!ok) return;  // one has failed: the call ends
                               statuses[i] = zip::extract(entries[i], out[i], budget);
                               if (statuses[i] != zip::zip_status::ok) ok = false;
                           });
    for (size_t i = 0; i < entries.size(); ++i) {
        if (statuses[i] == zip::zip_status::too_large) {
            return failed(fault_reason::over_memory_budget);
        }
        if (statuses[i] != zip::zip_status::ok) return zip_failed(statuses[i], entries[i].name);
    }
    return {};
}

bool starts_as_zip(std::span<const uint8_t> file) {
    static constexpr uint8_t kLocalHeader[] = {'P', 'K', 3, 4};
    return file.size() >= 4 &&
           std::equal(std::begin(kLocalHeader), std::end(kLocalHeader), file.begin());
}

// A file without a ZIP directory: what it is, so that a person can be told what to do.
open_result classify_non_zip(std::span<const uint8_t> file) {
    switch (classify_compound_file(file)) {
        case compound_kind::legacy_workbook:
            return failed(fault_reason::legacy_workbook);
        case compound_kind::password_protected:
            return failed(fault_reason::password_protected);
        default:
            break;
    }
    return failed(starts_as_zip(file) ? fault_reason::truncated : fault_reason::not_a_zip);
}

}  // namespace

std::string normalise_part_name(std::string_view entry_name) {
    std::string name(entry_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    std::string lower = text::lower_case_ascii(name);
    if (lower == "[content_types].xml") return "[Content_Types].xml";
    if (lower == "xl/sharedstrings.xml") return "xl/sharedStrings.xml";
    return name;
}

bool package::charge(uint64_t bytes) {
    return lease_.grow(bytes, platform::uncompressed_budget());
}

std::string part_name_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%' && i + 2 < name.size() && text::hex_digit_value(name[i + 1]) >= 0 &&
            text::hex_digit_value(name[i + 2]) >= 0) {
            key += static_cast<char>(text::hex_digit_value(name[i + 1]) * 16 +
                                     text::hex_digit_value(name[i + 2]));
            i += 2;
        } else {
            key += c == '\\' ? '/' : c;
        }
    }
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    return text::lower_case_ascii(key);
}

open_result package::decrypt(std::span<const uint8_t> password, uint64_t budget) {
    crypto::decrypted_package decrypted;
    // the compound file is held while it is decrypted
    const uint64_t left = budget - std::min<uint64_t>(file_.size(), budget);
    switch (const auto status = crypto::decrypt_package(file_, password, left, decrypted)) {
        case crypto::crypto_status::ok:
            break;
        case crypto::crypto_status::wrong_password:
            return failed(fault_reason::wrong_password);
        case crypto::crypto_status::unsupported:
            return failed(fault_reason::unsupported_encryption);
        case crypto::crypto_status::too_large:
            return failed(fault_reason::over_memory_budget);
        default:
            return failed(fault_reason::damaged_encryption, crypto::describe(status));
    }
    file_ = std::move(decrypted.package);
    encryption_ = std::move(decrypted.info);
    password_.assign(password.begin(), password.end());
    encrypted_ = true;
    return {};
}

open_result package::open(const std::string& utf8_path, std::span<const uint8_t> password) {
    source_path_ = utf8_path;
    uint64_t budget = platform::uncompressed_budget();
    std::string unread;  // why the file cannot be read
    switch (platform::read_file(utf8_path, file_, budget, &unread)) {
        case platform::read_status::ok:
            break;
        case platform::read_status::too_large:
            return failed(fault_reason::over_memory_budget);
        case platform::read_status::is_directory:
            return failed(fault_reason::unreadable, "is a directory");
        default:
            return failed(fault_reason::unreadable, std::move(unread));
    }
    if (file_.empty()) return failed(fault_reason::not_a_zip);
    auto directory = zip::read_directory(file_);
    if (directory.status == zip::zip_status::not_a_zip) {
        open_result why = classify_non_zip(file_);
        if (why.why.reason != fault_reason::password_protected || password.empty()) return why;
        if (open_result opened = decrypt(password, budget); !opened) return opened;
        directory = zip::read_directory(file_);
        if (directory.status == zip::zip_status::not_a_zip) {
            return failed(fault_reason::damaged_encryption,
                          "what it decrypts to is not a ZIP package");
        }
    }
    if (directory.status != zip::zip_status::ok) {
        return zip_failed(directory.status, directory.failed_entry);
    }
    entries_ = std::move(directory.entries);
    // the process's calls share one budget: a call that would take more than is left waits
    // for the others to finish, and one that can never fit is refused here, before inflating
    if (!lease_.acquire(declared_bytes(file_.size(), entries_, budget), budget)) {
        return failed(fault_reason::over_memory_budget);
    }
    std::vector<std::string> data;
    if (open_result extracted = extract_all(entries_, data, budget); !extracted) return extracted;
    parts_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::string name = normalise_part_name(entries_[i].name);
        // Part names compare in one form (part_name_key()). Of two entries under one name a
        // reader may show either, and only one of them would be filtered: such a package is
        // refused, unless the second holds the same bytes and so adds nothing to the first.
        auto [it, added] = by_name_.try_emplace(part_name_key(name), nullptr);
        if (!added) {
            if (it->second->data != data[i]) {
                return {{fault_reason::damaged_zip, entries_[i].name, std::nullopt,
                         "two entries of one part name"}};
            }
            continue;
        }
        auto part = std::make_unique<package_part>();
        part->name = std::move(name);
        part->entry = &entries_[i];
        part->data = std::move(data[i]);
        it->second = part.get();
        parts_.push_back(std::move(part));
    }
    set_aside_large_entries();
    return {};
}

void package::set_aside_large_entries() {
    // a decrypted package is nowhere else to read its bytes back from
    if (!platform::kPagesCanBeReleased || encrypted_) return;
    const std::lock_guard lock(compressed_mutex_);
    for (const auto& part : parts_) {
        const std::span<const uint8_t> bytes = part->entry->compressed;
        if (bytes.size() < kMinSetAsideBytes) continue;
        part->set_aside_crc_ =
            zip::crc32(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        part->can_set_aside_ = true;
        set_aside(*part);
    }
}

package_part* package::find(std::string_view name) {
    auto it = by_name_.find(part_name_key(name));
    return it == by_name_.end() ? nullptr : it->second;
}

const package_part* package::find(std::string_view name) const {
    auto it = by_name_.find(part_name_key(name));
    return it == by_name_.end() ? nullptr : it->second;
}

void package::set_aside(package_part& part) {
    const std::span<const uint8_t> bytes = part.entry->compressed;
    platform::release_pages(bytes.data(), bytes.size());
    part.compressed_ = package_part::compressed_state::set_aside;
}

void package::release_compressed(package_part& part) {
    if (!part.entry) return;
    const std::lock_guard lock(compressed_mutex_);
    if (part.compressed_ == package_part::compressed_state::released || part.readers_ > 0) return;
    const std::span<const uint8_t> bytes = part.entry->compressed;
    platform::release_pages(bytes.data(), bytes.size());
    part.compressed_ = package_part::compressed_state::released;
}

bool package::can_copy(const package_part& part) const {
    const std::lock_guard lock(compressed_mutex_);
    return part.entry && part.compressed_ != package_part::compressed_state::released;
}

std::shared_ptr<const zip::source_blocks> package::list_source_blocks(package_part& part) {
    if (!part.entry || !hold_compressed(part)) return nullptr;
    // the hold ends once the listing has read the bytes, or at once when nothing is listed
    auto blocks = zip::list_source_blocks(*part.entry, part.data, zip::kMinReusedBytes,
                                          [this, &part] { let_go_compressed(part); });
    if (!blocks) let_go_compressed(part);
    return blocks;
}

void package::copy_when_written(package_part& part, zip::output_entry& entry) {
    auto held = std::make_shared<bool>(false);
    entry.before_write = [this, &part, held] {
        *held = hold_compressed(part);
        return *held ? zip::before_write_result::copy_source
                     : zip::before_write_result::compress_instead;
    };
    entry.after_write = [this, &part, held] {
        if (*held) let_go_compressed(part);
        *held = false;
    };
}

std::unique_ptr<package::windows_reading> package::read_in_windows(package_part& part,
                                                                   size_t window_bytes) {
    if (!hold_compressed(part)) return nullptr;
    try {
        return std::make_unique<windows_reading>(*this, part, window_bytes);
    } catch (...) {
        let_go_compressed(part);
        throw;
    }
}

bool package::source_changed() const {
    const std::lock_guard lock(compressed_mutex_);
    return source_changed_;
}

bool package::hold_compressed(package_part& part) {
    const std::lock_guard lock(compressed_mutex_);
    if (!part.entry || part.compressed_ == package_part::compressed_state::released) return false;
    if (part.compressed_ == package_part::compressed_state::set_aside) {
        const std::span<const uint8_t> bytes = part.entry->compressed;
        // the bytes go back where they were, so that every view of them holds again
        const auto offset = static_cast<size_t>(bytes.data() - file_.data());
        uint8_t* place = file_.data() + offset;
        if (!platform::read_file_range(source_path_, offset, place, bytes.size()) ||
            zip::crc32(std::string_view(reinterpret_cast<const char*>(place), bytes.size())) !=
                part.set_aside_crc_) {
            // what was read is not the source's bytes, and nothing reads them: given back again
            platform::release_pages(bytes.data(), bytes.size());
            part.compressed_ = package_part::compressed_state::released;
            source_changed_ = true;
            return false;
        }
        part.compressed_ = package_part::compressed_state::held;
    }
    ++part.readers_;
    return true;
}

void package::let_go_compressed(package_part& part) {
    const std::lock_guard lock(compressed_mutex_);
    if (part.readers_ == 0 || --part.readers_ > 0) return;
    if (part.compressed_ == package_part::compressed_state::held && part.can_set_aside_) {
        set_aside(part);
    }
}

}  // namespace tavrel::workbook
