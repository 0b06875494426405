// Status texts and the CRC-32 shared by the reader and the writer.
#include "zip/zip_archive.h"

#include <libdeflate.h>

namespace tavrel::zip {

const char* describe(zip_status status) {
    switch (status) {
        case zip_status::ok:
            return "ok";
        case zip_status::not_a_zip:
            return "not a ZIP archive (no end-of-central-directory record)";
        case zip_status::malformed:
            return "malformed ZIP archive";
        case zip_status::unsupported_method:
            return "unsupported compression method";
        case zip_status::encrypted:
            return "encrypted entry";
        case zip_status::bad_crc:
            return "CRC-32 mismatch";
        case zip_status::size_mismatch:
            return "inflated size differs from the recorded size";
        case zip_status::too_large:
            return "entry too large";
        case zip_status::write_failed:
            return "write failed";
    }
    return "unknown ZIP status";
}

uint32_t crc32(std::string_view data) {
    return static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

uint32_t crc32(std::span<const std::string_view> segments) {
    uint32_t crc = 0;
    for (std::string_view segment : segments) {
        crc = static_cast<uint32_t>(libdeflate_crc32(crc, segment.data(), segment.size()));
    }
    return crc;
}

}  // namespace tavrel::zip
