// libdeflate picks its code for the CPU at the first call of each function and stores the choice
// in a global without synchronisation. Making those first calls once, before threads can reach
// them together, keeps concurrent inflation free of data races.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace tavrel::zip::detail {

struct decompressor_deleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using decompressor_ptr = std::unique_ptr<libdeflate_decompressor, decompressor_deleter>;

inline void choose_libdeflate_code_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const uint8_t kEmptyStream[] = {0x03, 0x00};  // one final fixed block, no data
        uint8_t byte = 0;
        size_t produced = 0;
        const decompressor_ptr inflater(libdeflate_alloc_decompressor());
        if (inflater) {
            libdeflate_deflate_decompress(inflater.get(), kEmptyStream, sizeof kEmptyStream, &byte,
                                          0, &produced);
        }
        libdeflate_crc32(0, &byte, 1);
    });
}

}  // namespace tavrel::zip::detail
