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
#include "fault/fault.h"
#include "platform/memory_lease.h"
#include "zip/inflated_windows.h"
#include "zip/zip_archive.h"

namespace tavrel::workbook {

struct package_part {
    std::string name;                   // normalised part name, no leading "/"
    const zip::entry* entry = nullptr;  // the source entry; null for a part this call created
    std::string data;                   // uncompressed bytes

  private:
    friend class package;
    // Where the entry's compressed bytes are. Set aside: given back to the system, to be read
    // again from the source file (checked against `set_aside_crc_`) by whoever needs them next.
    // Released: gone for good, as the part is written from its model or the file no longer
    // holds them.
    enum class compressed_state { held, set_aside, released };
    compressed_state compressed_ = compressed_state::held;
    unsigned readers_ = 0;  // holds taken on the compressed bytes (package::hold_compressed())
    bool can_set_aside_ = false;  // the bytes can be read back, checked by `set_aside_crc_`
    uint32_t set_aside_crc_ = 0;
};

// Whether a package opened; when not, why, with the entry concerned as the fault's part where
// there is one (a CRC or Deflate failure, an unsupported method, two entries of one name).
struct open_result {
    fault why;

    explicit operator bool() const { return !why; }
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

    // The compressed bytes of the source entries. Once every entry is inflated at open, only a
    // save that copies an entry and the listing of an entry's blocks (for a save to reuse) read
    // them again, so the package gives the memory of the large ones back at once (where the
    // system can take pages back, and the source is a file to read them from again) and reads
    // them back from the source file for the length of such a reader. Pages are given back
    // only whole and inside one entry's bytes, which no other entry shares
    // (zip::read_directory refuses entries whose bytes overlap): what one reader holds is never
    // taken from under another.
    //
    // Gives a part's compressed bytes back for good: the save writes the part from its model.
    void release_compressed(package_part& part);
    // Whether a save can copy the part's source entry, compressed as it is: false for a created
    // part and one whose compressed bytes were released.
    bool can_copy(const package_part& part) const;
    // The blocks of a part's compressed bytes, listed on another thread for a save to reuse
    // (zip::list_source_blocks()); the bytes are read back for the listing and given back again
    // once it has read them. Null when the part has no source entry worth listing or its bytes
    // can no longer be read.
    std::shared_ptr<const zip::source_blocks> list_source_blocks(package_part& part);
    // Sets the hooks of an output entry that copies the part's compressed bytes, whole (`source`)
    // or as reused blocks: they are read back just before the entry is written, and given back
    // once it is. When the source file no longer holds them, the entry is compressed instead
    // from what the part held, and source_changed() says so from then on.
    void copy_when_written(package_part& part, zip::output_entry& entry);
    // Whether a save found the source file changed or unreadable where it read compressed bytes
    // back.
    bool source_changed() const;

    // A part's inflated bytes read again from its compressed bytes, a window at a time and in
    // order (zip::inflated_windows), for a reader that goes through a large part without the
    // part being held: the compressed bytes are held (read back) for as long as the reading
    // lasts. Null for a part without a source entry or whose compressed bytes are gone.
    class windows_reading;
    std::unique_ptr<windows_reading> read_in_windows(package_part& part, size_t window_bytes);

  private:
    open_result decrypt(std::span<const uint8_t> password, uint64_t budget);

    memory_lease lease_;  // the share of the process's budget this package holds
    std::string source_path_;
    std::vector<uint8_t> file_;  // the ZIP: the file's bytes, or what they decrypted to
    bool encrypted_ = false;     // file_ exists only in memory: it is never read again
    crypto::encryption_info encryption_;
    crypto::secret_bytes password_;
    // Takes a hold on a part's compressed bytes, reading them back if they were set aside;
    // false (and no hold) when they are gone. Each hold is given back by let_go_compressed(),
    // and the last sets them aside again. From any thread.
    bool hold_compressed(package_part& part);
    void let_go_compressed(package_part& part);
    void set_aside(package_part& part);  // under compressed_mutex_
    void set_aside_large_entries();      // once the entries are inflated

    mutable std::mutex compressed_mutex_;  // for the parts' compressed state
    bool source_changed_ = false;          // under compressed_mutex_
    std::vector<zip::entry> entries_;
    std::vector<std::unique_ptr<package_part>> parts_;
    std::unordered_map<std::string, package_part*> by_name_;  // by part_name_key()
};

class package::windows_reading {
  public:
    windows_reading(package& owner, package_part& part, size_t window_bytes)
        : owner_(owner), part_(part), windows_(*part.entry, window_bytes) {}
    ~windows_reading() { owner_.let_go_compressed(part_); }
    windows_reading(const windows_reading&) = delete;
    windows_reading& operator=(const windows_reading&) = delete;

    // The next window, valid until the next call; empty at the end (zip::inflated_windows::next()).
    zip::zip_status next(std::string_view& window) { return windows_.next(window); }

  private:
    package& owner_;
    package_part& part_;
    zip::inflated_windows windows_;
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
