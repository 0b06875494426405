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
// device), before a byte of it is read.
read_status read_file(const std::string& utf8_path, std::vector<uint8_t>& out, uint64_t max_bytes);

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

  private:
    struct state;
    std::unique_ptr<state> state_;
    bool system_removal_ = true;
};

// Whether both paths lead to one existing file, through links of any kind; false when either
// does not exist.
bool same_file(const std::string& utf8_a, const std::string& utf8_b);

// The calling thread's last OS error (errno, or GetLastError on Windows) as a short UTF-8
// text, read right after an operation above failed, to tell a person why.
std::string last_os_error();

// Physical memory of the machine in bytes (0 when unknown); sizes the decompression budget.
uint64_t physical_memory_bytes();

// The processors this process may run on (its affinity, as `taskset` or a job object sets it),
// at least 1; the machine's count where the system does not tell.
unsigned usable_processors();

// Size of a 32-bit process's user address space in bytes: 2, 3 or 4 GiB (0 in 64-bit builds or
// when unknown). In 32 bits it, not the machine's memory, bounds what one call can hold.
uint64_t address_space_bytes();

}  // namespace tavrel::platform
