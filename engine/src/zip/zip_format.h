// Record layouts of the ZIP container shared by the reader and the writer: signatures, fixed
// record sizes and little-endian field access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrel::zip::format {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
inline constexpr uint32_t kZip64EndOfDirectorySignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndOfDirectorySize = 22;
inline constexpr size_t kZip64EndOfDirectorySize = 56;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kMaxCommentSize = 0xFFFF;

inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8Name = 0x0800;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

// A 32-bit size or offset at or above this value lives in the ZIP64 extra field instead.
inline constexpr uint64_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr uint64_t kZip64Marker16 = 0xFFFF;

inline uint16_t load_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t load_u32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t load_u64(const uint8_t* p) {
    return uint64_t{load_u32(p)} | (uint64_t{load_u32(p + 4)} << 32);
}

// Appends little-endian fields to a header under construction.
class record_builder {
  public:
    void u16(uint64_t value) { put(value, 2); }
    void u32(uint64_t value) { put(value, 4); }
    void u64(uint64_t value) { put(value, 8); }
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    std::span<const uint8_t> view() const { return out_; }
    void clear() { out_.clear(); }

  private:
    void put(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    std::vector<uint8_t> out_;
};

}  // namespace tavrel::zip::format
