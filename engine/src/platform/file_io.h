// The few file-system operations the engine needs, on UTF-8 paths. The one place where
// platforms differ: on Windows the paths become UTF-16 and go through the wide-character API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_sink.h"

namespace tavrel::platform {

enum class read_status { ok, not_found, is_directory, not_a_file, io_error, too_large };

// Reads a whole regular file into memory and closes it: as many bytes as its size when it was
// opened. Files over `max_bytes` are refused, and so is anything but a regular file (a pipe or a
// device), before a byte of it is read. When it cannot be read (not_found, not_a_file,
// io_error), `why` (when given) receives why as a short UTF-8 text: the OS error of the call
// that failed, taken right after it, or what the file is.
read_status read_file(const std::string& utf8_path, std::vector<uint8_t>& out, uint64_t max_bytes,
                      std::string* why = nullptr);

// Reads `size` bytes of a regular file from `offset` into `out`, opening and closing the file
// again: for bytes read before and given back meanwhile. False when the file cannot be opened
// or read or ends before them.
bool read_file_range(const std::string& utf8_path, uint64_t offset, uint8_t* out, size_t size);

// Writes a file through a temporary file in the same folder, moved over the target only by
// commit(). Until then the target is untouched; a writer destroyed without commit() removes
// its temporary file, and so does the end of the process, however it comes: on Linux the file
// has no name until commit() (O_TMPFILE; where the file system cannot, a named one that the
// catchable end signals remove), on Windows it is marked for deletion on close until then.
// An existing target that is read-only or a folder makes open() fail.
class replacing_file_writer final : public byte_sink {
  public:
    // `system_removal` false: without the system's removal, as where it is not available (the
    // named file of the fallback on Linux, no mark on Windows).
    explicit replacing_file_writer(bool system_removal = true);
    ~replacing_file_writer() override;
    replacing_file_writer(const replacing_file_writer&) = delete;
    replacing_file_writer& operator=(const replacing_file_writer&) = delete;

    bool open(const std::string& utf8_target);
    bool write(const void* data, size_t size) override;  // buffered
    bool commit();                                       // flush, close, move over the target
    // Why the first step that failed did, as a short UTF-8 text: the OS error of the system
    // call that failed, taken right after it, or what refused the path. Empty while none failed.
    const std::string& error() const { return error_; }

  private:
    struct state;
    std::unique_ptr<state> state_;
    bool system_removal_ = true;
    std::string error_;
};

// Whether both paths lead to one existing file, through links of any kind; false when either
// does not exist.
bool same_file(const std::string& utf8_a, const std::string& utf8_b);

// Physical memory of the machine in bytes (0 when unknown); sizes the decompression budget.
uint64_t physical_memory_bytes();

// The processors this process may run on (its affinity, as `taskset` or a job object sets it),
// at least 1; the machine's count where the system does not tell.
unsigned usable_processors();

// Size of a 32-bit process's user address space in bytes: 2, 3 or 4 GiB (0 in 64-bit builds or
// when unknown). In 32 bits it, not the machine's memory, bounds what one call can hold.
uint64_t address_space_bytes();

}  // namespace tavrel::platform
