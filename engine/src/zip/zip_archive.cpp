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
        case zip_status::overlapping:
            return "two entries share bytes";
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

namespace {

// CRC-32 values as polynomials over GF(2) modulo the CRC's generator, in the bit order the CRC
// uses: the top bit is x^0, the lowest x^31.
constexpr uint32_t kGenerator = 0xEDB88320;
constexpr uint32_t kOne = uint32_t{1} << 31;

uint32_t multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t term = kOne; term != 0; term >>= 1) {
        if (a & term) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kGenerator : b >> 1;  // b times x
    }
    return product;
}

// x to the power of 8 * bytes: what appending that many bytes does to a CRC before them.
uint32_t power_of_bytes(uint64_t bytes) {
    uint32_t result = kOne;
    uint32_t square = kOne >> 8;  // x^8
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1) result = multiply(result, square);
        square = multiply(square, square);
    }
    return result;
}

}  // namespace

uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_length) {
    // the pre- and post-conditioning of the two CRCs cancel out: what is left is the first CRC
    // moved past the second piece's bits, added to the second CRC
    return multiply(first, power_of_bytes(second_length)) ^ second;
}

}  // namespace tavrel::zip
