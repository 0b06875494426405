// The package of one workbook: every ZIP entry, keyed by its normalised part name, checked
// and inflated when the package is opened. The file is read whole and closed during open.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crypto/encryption_info.h"
#include "crypto/secret.h"
#include "platform/memory_lease.h"
#include "zip/zip_archive.h"

namespace tavrel::workbook {

struct package_part {
    std::string name;                   // normalised part name, no leading "/"
    const zip::entry* entry = nullptr;  // the source entry; null for a part this call created
    std::string data;                   // uncompressed bytes
    // the entry's compressed bytes were given back (see package::release_compressed()): a save
    // that writes the part as it was compresses `data` instead of copying them
    bool compressed_released = false;

  private:
    friend class package;
    // the compressed bytes are given back until the save reads them again from the source file
    // (see package::set_aside_compressed()), and what they were, to check them by
    bool compressed_set_aside_ = false;
    bool set_aside_closed_ = false;  // a save began reading them: they stay from now on
    uint32_t set_aside_crc_ = 0;
};

// Why a package could not be opened, and the entry it concerns.
enum class open_status {
    ok,
    unreadable,              // the file cannot be read; `detail` holds the OS error
    over_budget,             // the file or the sizes its entries declare exceed the memory budget
    not_a_zip,               // no ZIP directory and no ZIP signature
    legacy_workbook,         // an OLE compound file holding a binary workbook
    password_protected,      // an OLE compound file holding an encrypted package
    truncated,               // starts as a ZIP, but its end (the directory) is missing
    zip_failed,              // the ZIP itself, or the entry `part`, fails as `zip` says
    duplicate_part,          // the entry `part` names a part another entry holds, with other bytes
    wrong_password,          // an encrypted package the password given does not open
    unsupported_encryption,  // an encryption kind or algorithm that is not read
    damaged_encryption,      // the encrypted package is damaged or tampered with (`detail`)
};

struct open_result {
    open_status status = open_status::ok;
    zip::zip_status zip = zip::zip_status::ok;
    std::string part;    // the entry concerned, as stored; empty for the whole file
    std::string detail;  // OS error text for `unreadable`; what failed for `damaged_encryption`

    explicit operator bool() const { return status == open_status::ok; }
};

class package {
  public:
    // Reads, checks and inflates every entry. Fails when the file cannot be read, is not a
    // ZIP, or any entry is unsupported, encrypted, damaged or over the memory budget, or when
    // two entries share a part name but not their bytes (a second copy of an entry is dropped).
    // A package encrypted with a password (an OLE compound file) is decrypted in memory with
    // `password` (UTF-8), which is kept, wiped when the package goes, to encrypt the copy.
    open_result open(const std::string& utf8_path, std::span<const uint8_t> password = {});
    const std::string& source_path() const { return source_path_; }
    // Charges memory the call will need beyond the package to the budget the package holds a
    // share of; false when the call would need more than the whole budget.
    bool charge(uint64_t bytes);
    // What the package holds of the budget: what its entries declared, and every charge since.
    uint64_t charged() const { return lease_.held(); }
    // How the source was encrypted; null for a plain package.
    const crypto::encryption_info* encryption() const {
        return encrypted_ ? &encryption_ : nullptr;
    }
    std::span<const uint8_t> password() const { return password_; }

    // Parts in the order of the source's central directory, then created parts.
    const std::vector<std::unique_ptr<package_part>>& parts() const { return parts_; }

    // Looks a part up by a name in any of its spellings (part_name_key()): a relationship's
    // resolved target or an entry name. The part found carries the name the package stores.
    package_part* find(std::string_view name);
    const package_part* find(std::string_view name) const;
    // The two below give back only whole pages inside one entry's compressed bytes, which no
    // other entry shares (zip::read_directory refuses entries whose bytes overlap): whatever a
    // save copies of another entry is still there.
    //
    // Gives back the memory of a part's compressed source bytes, for a part the save will write
    // from its model: they are read no more.
    void release_compressed(package_part& part);
    // Gives back the memory of a part's compressed source bytes, which the save reads again from
    // the source file (restore_compressed()): for bytes read early in a call and then only when
    // it saves. From any thread. Nothing where the system cannot take the memory back, or once
    // the part was restored.
    void set_aside_compressed(package_part& part);
    // Reads a part's compressed bytes back from the source file if they were set aside, checked
    // against what they were; false when the file can no longer be read or no longer holds
    // them, which are then gone for good (the part's inflated bytes are still held). Once read
    // back they stay.
    bool restore_compressed(package_part& part);

  private:
    open_result decrypt(std::span<const uint8_t> password, uint64_t budget);

    memory_lease lease_;  // the share of the process's budget this package holds
    std::string source_path_;
    std::vector<uint8_t> file_;  // the ZIP: the file's bytes, or what they decrypted to
    bool encrypted_ = false;     // file_ exists only in memory: it is never read again
    crypto::encryption_info encryption_;
    crypto::secret_bytes password_;
    std::mutex set_aside_mutex_;  // for the parts' set-aside state
    std::vector<zip::entry> entries_;
    std::vector<std::unique_ptr<package_part>> parts_;
    std::unordered_map<std::string, package_part*> by_name_;  // by part_name_key()
};

// Entry name to part name: backslashes become slashes, a leading slash goes, and the content
// types and shared strings are found whatever their letter case.
std::string normalise_part_name(std::string_view entry_name);

// The form in which two spellings of one part name are equal, as the package format compares
// them: percent-encoding decoded (a relationship writes "a%20b.xml" for the entry "a b.xml", and
// a package may store either), backslashes read as slashes, no leading slash, ASCII letters in
// lower case. For comparing only: a part keeps the name it is stored under.
std::string part_name_key(std::string_view name);

}  // namespace tavrel::workbook
