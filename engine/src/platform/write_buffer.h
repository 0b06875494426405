// Gathers small writes into large ones before they reach a file. Shared by both platforms'
// replacing_file_writer, which supply the raw write. Once a write fails, every later one fails
// too, so that a file with a hole in it can never be committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tavrel::platform::detail {

class write_buffer {
  public:
    static constexpr size_t kCapacity = size_t{1} << 20;

    // `write_fully(data, size)` writes everything or returns false.
    template <typename WriteFully>
    bool write(const uint8_t* data, size_t size, WriteFully&& write_fully) {
        if (failed_) return false;
        if (size > kCapacity - bytes_.size()) {
            if (!flush(write_fully)) return false;
            if (size >= kCapacity) return record(write_fully(data, size));  // skips the buffer
        }
        try {
            if (bytes_.capacity() < kCapacity) bytes_.reserve(kCapacity);
            bytes_.insert(bytes_.end(), data, data + size);
        } catch (const std::bad_alloc&) {
            return record(false);
        }
        return true;
    }

    template <typename WriteFully>
    bool flush(WriteFully&& write_fully) {
        if (failed_) return false;
        const bool ok = bytes_.empty() || write_fully(bytes_.data(), bytes_.size());
        bytes_.clear();
        return record(ok);
    }

  private:
    bool record(bool ok) {
        failed_ = failed_ || !ok;
        return ok;
    }

    std::vector<uint8_t> bytes_;
    bool failed_ = false;
};

}  // namespace tavrel::platform::detail
