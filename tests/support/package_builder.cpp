#include "package_builder.h"

#include <libdeflate.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace tavrel::testing {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

class little_endian_writer {
  public:
    void u16(uint64_t v) { put(v, 2); }
    void u32(uint64_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void bytes(std::string_view b) { out.append(b); }
    std::string out;

  private:
    void put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
};

std::string deflate(std::string_view data) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(6), &libdeflate_free_compressor);
    std::string out(libdeflate_deflate_compress_bound(compressor.get(), data.size()), '\0');
    const size_t size = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                    out.data(), out.size());
    if (size == 0) throw std::runtime_error("libdeflate_deflate_compress failed");
    out.resize(size);
    return out;
}

struct laid_out_entry {
    const part* source;
    uint16_t method;
    uint16_t flags;
    uint32_t crc;
    std::string stored_bytes;
    uint64_t offset;
};

}  // namespace

std::string build_package(const std::vector<part>& parts, const package_options& options) {
    little_endian_writer w;
    std::vector<laid_out_entry> laid_out;
    const uint16_t version = options.zip64 ? 45 : 20;

    for (const part& p : parts) {
        laid_out_entry e{&p, 0, 0, 0, {}, w.out.size()};
        e.method = p.method.value_or(options.stored ? 0 : 8);
        e.flags = static_cast<uint16_t>(p.extra_flags | (options.data_descriptors ? 0x0008 : 0));
        e.crc = p.crc.value_or(zip::crc32(p.data));
        e.stored_bytes = e.method == 8 ? deflate(p.data) : p.data;
        const uint64_t compressed = e.stored_bytes.size();
        const uint64_t uncompressed = p.data.size();

        const bool sizes_later = options.data_descriptors;
        std::string extra;
        if (options.zip64) {
            little_endian_writer x;
            x.u16(0x0001);
            x.u16(16);
            x.u64(sizes_later ? 0 : uncompressed);
            x.u64(sizes_later ? 0 : compressed);
            extra += x.out;
        }
        if (options.local_extra_padding) {
            little_endian_writer x;
            x.u16(0xCAFE);  // an unknown id: readers skip it
            x.u16(5);
            x.bytes("local");
            extra += x.out;
        }
        w.u32(0x04034b50);
        w.u16(version);
        w.u16(e.flags);
        w.u16(e.method);
        w.u16(0);
        w.u16(0x0021);
        w.u32(sizes_later ? 0 : e.crc);
        w.u32(options.zip64 ? kAllOnes : sizes_later ? 0 : compressed);
        w.u32(options.zip64 ? kAllOnes : sizes_later ? 0 : uncompressed);
        w.u16(p.name.size());
        w.u16(extra.size());
        w.bytes(p.name);
        w.bytes(extra);
        w.bytes(e.stored_bytes);
        if (sizes_later) {
            w.u32(0x08074b50);
            w.u32(e.crc);
            if (options.zip64) {
                w.u64(compressed);
                w.u64(uncompressed);
            } else {
                w.u32(compressed);
                w.u32(uncompressed);
            }
        }
        laid_out.push_back(std::move(e));
    }

    const uint64_t directory_offset = w.out.size();
    for (const laid_out_entry& e : laid_out) {
        const part& p = *e.source;
        w.u32(0x02014b50);
        w.u16(version);
        w.u16(version);
        w.u16(e.flags);
        w.u16(e.method);
        w.u16(0);
        w.u16(0x0021);
        w.u32(e.crc);
        w.u32(options.zip64 ? kAllOnes : e.stored_bytes.size());
        w.u32(options.zip64 ? kAllOnes : p.data.size());
        w.u16(p.name.size());
        w.u16(options.zip64 ? 28 : 0);
        w.u16(0);
        w.u16(0);
        w.u16(0);
        w.u32(0);
        w.u32(options.zip64 ? kAllOnes : e.offset);
        w.bytes(p.name);
        if (options.zip64) {
            w.u16(0x0001);
            w.u16(24);
            w.u64(p.data.size());
            w.u64(e.stored_bytes.size());
            w.u64(e.offset);
        }
    }
    const uint64_t directory_size = w.out.size() - directory_offset;

    if (options.zip64) {
        const uint64_t record_offset = w.out.size();
        w.u32(0x06064b50);
        w.u64(44);
        w.u16(45);
        w.u16(45);
        w.u32(0);
        w.u32(0);
        w.u64(laid_out.size());
        w.u64(laid_out.size());
        w.u64(directory_size);
        w.u64(directory_offset);
        w.u32(0x07064b50);
        w.u32(0);
        w.u64(record_offset);
        w.u32(1);
    }
    w.u32(0x06054b50);
    w.u16(0);
    w.u16(0);
    w.u16(options.zip64 ? 0xFFFF : laid_out.size());
    w.u16(options.zip64 ? 0xFFFF : laid_out.size());
    w.u32(options.zip64 ? kAllOnes : directory_size);
    w.u32(options.zip64 ? kAllOnes : directory_offset);
    w.u16(options.comment.size());
    w.bytes(options.comment);
    return std::move(w.out);
}

namespace {

uint64_t read_le(std::string_view bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

part& named(std::vector<part>& parts, std::string_view name) {
    for (part& p : parts) {
        if (p.name == name) return p;
    }
    throw std::invalid_argument("no part " + std::string(name));
}

}  // namespace

std::string build_overlapping_package(std::vector<part> parts, std::string_view inner,
                                      std::string_view outer) {
    constexpr size_t kEndRecord = 22, kLocalHeader = 30, kCentralHeader = 46;
    // the inner entry's local record, as the first entry of an archive of its own
    const std::string alone = build_package({named(parts, inner)});
    const std::string record = alone.substr(0, read_le(alone, alone.size() - kEndRecord + 16, 4));
    part& container = named(parts, outer);
    container.method = 0;
    const size_t record_at = container.data.size();
    container.data += record;

    std::string bytes = build_package(parts);
    const size_t end = bytes.size() - kEndRecord;
    uint64_t outer_local = 0;
    size_t inner_central = 0;
    for (size_t at = read_le(bytes, end + 16, 4); at < end;) {
        const size_t name_size = read_le(bytes, at + 28, 2);
        const std::string_view name =
            std::string_view(bytes).substr(at + kCentralHeader, name_size);
        if (name == outer) outer_local = read_le(bytes, at + 42, 4);
        if (name == inner) inner_central = at;
        at += kCentralHeader + name_size + read_le(bytes, at + 30, 2) + read_le(bytes, at + 32, 2);
    }
    const uint64_t inner_local = outer_local + kLocalHeader + outer.size() + record_at;
    for (int i = 0; i < 4; ++i) {
        bytes[inner_central + 42 + i] = static_cast<char>((inner_local >> (8 * i)) & 0xFF);
    }
    return bytes;
}

package_view::package_view(std::string_view bytes)
    : bytes_(bytes.begin(), bytes.end()), directory_(zip::read_directory(bytes_)) {}

package_view package_view::from_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return package_view(bytes);
}

std::vector<std::string> package_view::names() const {
    std::vector<std::string> names;
    for (const zip::entry& e : directory_.entries) names.push_back(e.name);
    return names;
}

std::optional<std::string> package_view::part(std::string_view name) const {
    for (const zip::entry& e : directory_.entries) {
        if (e.name != name) continue;
        std::string data;
        if (zip::extract(e, data, uint64_t{1} << 32) != zip::zip_status::ok) return std::nullopt;
        return data;
    }
    return std::nullopt;
}

}  // namespace tavrel::testing
