// The compression floor: what merely re-packing a workbook costs. Reads a ZIP archive whole,
// inflates every entry with zlib (checking its CRC), deflates every entry again with zlib at
// level 6 into a new archive, one entry after the other on one thread. No XML is looked at.
//
//     tavrel_zlib_floor IN.xlsx OUT.xlsx
//
// Only what the benchmark workbooks need: no ZIP64, no encryption, stored or Deflate entries.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct entry_info {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_offset = 0;
};

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool read_directory(const std::vector<uint8_t>& zip, std::vector<entry_info>& entries) {
    if (zip.size() < 22) return false;
    size_t end = zip.size() - 22;
    while (read32(&zip[end]) != 0x06054b50) {
        if (end == 0) return false;
        --end;
    }
    const uint16_t count = read16(&zip[end + 10]);
    size_t at = read32(&zip[end + 16]);
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || read32(&zip[at]) != 0x02014b50) return false;
        entry_info e;
        e.method = read16(&zip[at + 10]);
        e.crc = read32(&zip[at + 16]);
        e.compressed_size = read32(&zip[at + 20]);
        e.uncompressed_size = read32(&zip[at + 24]);
        const uint16_t name_length = read16(&zip[at + 28]);
        const uint16_t extra_length = read16(&zip[at + 30]);
        const uint16_t comment_length = read16(&zip[at + 32]);
        e.local_offset = read32(&zip[at + 42]);
        e.name.assign(reinterpret_cast<const char*>(&zip[at + 46]), name_length);
        entries.push_back(std::move(e));
        at += 46 + name_length + extra_length + comment_length;
    }
    return true;
}

bool inflate_entry(const std::vector<uint8_t>& zip, const entry_info& e,
                   std::vector<uint8_t>& out) {
    const size_t local = e.local_offset;
    if (local + 30 > zip.size()) return false;
    const size_t data = local + 30 + read16(&zip[local + 26]) + read16(&zip[local + 28]);
    if (data + e.compressed_size > zip.size()) return false;
    out.resize(e.uncompressed_size);
    if (e.method == 0) {
        std::memcpy(out.data(), &zip[data], e.uncompressed_size);
    } else {
        z_stream s{};
        if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false;
        s.next_in = const_cast<uint8_t*>(&zip[data]);
        s.avail_in = e.compressed_size;
        s.next_out = out.data();
        s.avail_out = e.uncompressed_size;
        const int status = inflate(&s, Z_FINISH);
        inflateEnd(&s);
        if (status != Z_STREAM_END || s.total_out != e.uncompressed_size) return false;
    }
    return crc32(0, out.data(), static_cast<uInt>(out.size())) == e.crc;
}

bool deflate_data(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&s, in.size()));
    s.next_in = const_cast<uint8_t*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return status == Z_STREAM_END;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.xlsx OUT.xlsx\n", argv[0]);
        return 64;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> zip((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    std::vector<entry_info> entries;
    if (!read_directory(zip, entries)) {
        std::fprintf(stderr, "%s: not a ZIP archive this program reads\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 2;
    std::vector<uint8_t> directory, header, plain, packed;
    uint32_t offset = 0;
    for (const entry_info& e : entries) {
        if (!inflate_entry(zip, e, plain)) {
            std::fprintf(stderr, "%s: cannot inflate %s\n", argv[1], e.name.c_str());
            return 1;
        }
        if (!deflate_data(plain, packed)) return 3;
        const auto crc =
            static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
        header.clear();
        put32(header, 0x04034b50);
        put16(header, 20);
        put16(header, 0);
        put16(header, 8);
        put32(header, 0);  // time and date
        put32(header, crc);
        put32(header, static_cast<uint32_t>(packed.size()));
        put32(header, static_cast<uint32_t>(plain.size()));
        put16(header, static_cast<uint32_t>(e.name.size()));
        put16(header, 0);
        header.insert(header.end(), e.name.begin(), e.name.end());

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 8);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<uint32_t>(packed.size()));
        put32(directory, static_cast<uint32_t>(plain.size()));
        put16(directory, static_cast<uint32_t>(e.name.size()));
        for (int i = 0; i < 4; ++i) put16(directory, 0);  // extra, comment, disk, attributes
        put32(directory, 0);
        put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());

        std::fwrite(header.data(), 1, header.size(), out);
        std::fwrite(packed.data(), 1, packed.size(), out);
        offset += static_cast<uint32_t>(header.size() + packed.size());
    }
    std::fwrite(directory.data(), 1, directory.size(), out);
    std::vector<uint8_t> end;
    put32(end, 0x06054b50);
    put32(end, 0);
    put16(end, static_cast<uint32_t>(entries.size()));
    put16(end, static_cast<uint32_t>(entries.size()));
    put32(end, static_cast<uint32_t>(directory.size()));
    put32(end, offset);
    put16(end, 0);
    std::fwrite(end.data(), 1, end.size(), out);
    return std::fclose(out) == 0 ? 0 : 2;
}
