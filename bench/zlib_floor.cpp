// The compression floor: what merely re-packing a workbook costs, done the plain streaming way.
// Each entry is read from the file in 1 MiB pieces, inflated into a 1 MiB buffer, checked against
// its CRC and deflated again with zlib at level 6 straight into the new archive, one entry after
// the other on one thread. Peak memory is those buffers, zlib's state and the central directory,
// a few MB whatever the workbook's size, so the floor pays for nothing but the compression.
// No XML is looked at.
//
//     tavrel_zlib_floor IN.xlsx OUT.xlsx
//
// Only what the benchmark workbooks need: no ZIP64, no encryption, stored or Deflate entries.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = size_t{1} << 20;
constexpr uint16_t kUtf8Name = 0x0800;  // the one flag carried over: how the name is encoded

struct entry_info {
    std::string name;
    uint16_t flags = 0;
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

class file {
  public:
    file(const char* path, const char* mode) : handle_(std::fopen(path, mode)) {
        if (!handle_) throw std::runtime_error(std::string("cannot open ") + path);
    }
    ~file() {
        if (handle_) std::fclose(handle_);
    }
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    void seek(long offset, int whence = SEEK_SET) {
        if (std::fseek(handle_, offset, whence) != 0) throw std::runtime_error("cannot seek");
    }
    long tell() const { return std::ftell(handle_); }
    void read(void* out, size_t size) {
        if (std::fread(out, 1, size, handle_) != size) throw std::runtime_error("short read");
    }
    void write(const void* data, size_t size) {
        if (std::fwrite(data, 1, size, handle_) != size) throw std::runtime_error("cannot write");
    }
    void close() {
        const int status = std::fclose(handle_);
        handle_ = nullptr;
        if (status != 0) throw std::runtime_error("cannot close the output");
    }

  private:
    std::FILE* handle_;
};

std::vector<entry_info> read_directory(file& zip) {
    zip.seek(0, SEEK_END);
    const long size = zip.tell();
    const long tail_size = std::min<long>(size, 22 + 0xFFFF);  // end record and longest comment
    std::vector<uint8_t> tail(static_cast<size_t>(tail_size));
    zip.seek(size - tail_size);
    zip.read(tail.data(), tail.size());
    if (tail.size() < 22) throw std::runtime_error("not a ZIP archive");
    size_t end = tail.size() - 22;
    while (read32(&tail[end]) != 0x06054b50) {
        if (end == 0) throw std::runtime_error("not a ZIP archive");
        --end;
    }
    const uint16_t count = read16(&tail[end + 10]);
    std::vector<uint8_t> directory(read32(&tail[end + 12]));
    zip.seek(read32(&tail[end + 16]));
    zip.read(directory.data(), directory.size());

    std::vector<entry_info> entries;
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > directory.size() || read32(&directory[at]) != 0x02014b50)
            throw std::runtime_error("damaged central directory");
        entry_info e;
        e.flags = read16(&directory[at + 8]);
        e.method = read16(&directory[at + 10]);
        e.crc = read32(&directory[at + 16]);
        e.compressed_size = read32(&directory[at + 20]);
        e.uncompressed_size = read32(&directory[at + 24]);
        const uint16_t name_length = read16(&directory[at + 28]);
        const uint16_t extra_length = read16(&directory[at + 30]);
        const uint16_t comment_length = read16(&directory[at + 32]);
        e.local_offset = read32(&directory[at + 42]);
        if (at + 46 + name_length > directory.size())
            throw std::runtime_error("damaged central directory");
        e.name.assign(reinterpret_cast<const char*>(&directory[at + 46]), name_length);
        if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF ||
            e.local_offset == 0xFFFFFFFF)
            throw std::runtime_error(e.name + ": ZIP64 is not read here");
        if ((e.flags & 1) != 0 || (e.method != 0 && e.method != Z_DEFLATED))
            throw std::runtime_error(e.name + ": neither stored nor Deflate");
        entries.push_back(std::move(e));
        at += 46 + name_length + extra_length + comment_length;
    }
    return entries;
}

// The plain bytes of one entry, a piece at a time.
class entry_reader {
  public:
    entry_reader() : packed_(kPiece) {
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~entry_reader() { inflateEnd(&stream_); }
    entry_reader(const entry_reader&) = delete;
    entry_reader& operator=(const entry_reader&) = delete;

    void start(file& zip, const entry_info& e) {
        uint8_t header[30];
        zip.seek(static_cast<long>(e.local_offset));
        zip.read(header, sizeof header);
        if (read32(header) != 0x04034b50) throw std::runtime_error(e.name + ": no local header");
        zip.seek(read16(header + 26) + read16(header + 28), SEEK_CUR);
        zip_ = &zip;
        stored_ = e.method == 0;
        unread_ = e.compressed_size;
        ended_ = false;
        inflateReset(&stream_);
        stream_.avail_in = 0;
    }

    // Fills up to `capacity` bytes; 0 once the entry is done.
    size_t read(uint8_t* out, size_t capacity) {
        if (stored_) {
            const size_t size = std::min<size_t>(capacity, unread_);
            zip_->read(out, size);
            unread_ -= static_cast<uint32_t>(size);
            return size;
        }
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(capacity);
        while (stream_.avail_out > 0 && !ended_) {
            if (stream_.avail_in == 0) {
                if (unread_ == 0) throw std::runtime_error("Deflate data cut short");
                const size_t size = std::min<size_t>(kPiece, unread_);
                zip_->read(packed_.data(), size);
                unread_ -= static_cast<uint32_t>(size);
                stream_.next_in = packed_.data();
                stream_.avail_in = static_cast<uInt>(size);
            }
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
                ended_ = true;
            else if (status != Z_OK)
                throw std::runtime_error("damaged Deflate data");
        }
        return capacity - stream_.avail_out;
    }

  private:
    z_stream stream_{};
    std::vector<uint8_t> packed_;
    file* zip_ = nullptr;
    bool stored_ = false;
    bool ended_ = false;
    uint32_t unread_ = 0;
};

// Writes the new archive: each entry's local header, then its data deflated as it comes, then
// the sizes and CRC patched into the header once known.
class archive_writer {
  public:
    explicit archive_writer(const char* path) : out_(path, "wb"), packed_(kPiece) {
        if (deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~archive_writer() { deflateEnd(&stream_); }
    archive_writer(const archive_writer&) = delete;
    archive_writer& operator=(const archive_writer&) = delete;

    void begin_entry(const entry_info& e) {
        current_ = e;
        current_.flags = e.flags & kUtf8Name;
        current_.local_offset = offset_;
        std::vector<uint8_t> header;
        put32(header, 0x04034b50);
        put_entry_fields(header, current_, 0, 0);
        put16(header, 0);  // extra
        header.insert(header.end(), e.name.begin(), e.name.end());
        emit(header.data(), header.size());
        deflateReset(&stream_);
    }

    void add(const uint8_t* data, size_t size) {
        stream_.next_in = const_cast<uint8_t*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        pump(Z_NO_FLUSH);
    }

    void finish_entry(uint32_t crc) {
        pump(Z_FINISH);
        const auto compressed = static_cast<uint32_t>(stream_.total_out);
        std::vector<uint8_t> sizes;
        put32(sizes, crc);
        put32(sizes, compressed);
        put32(sizes, static_cast<uint32_t>(stream_.total_in));
        out_.seek(static_cast<long>(current_.local_offset) + 14);
        out_.write(sizes.data(), sizes.size());
        out_.seek(0, SEEK_END);

        put32(directory_, 0x02014b50);
        put16(directory_, 20);  // made by
        put_entry_fields(directory_, current_, crc, compressed,
                         static_cast<uint32_t>(stream_.total_in));
        for (int i = 0; i < 4; ++i) put16(directory_, 0);  // extra, comment, disk, attributes
        put32(directory_, 0);
        put32(directory_, current_.local_offset);
        directory_.insert(directory_.end(), current_.name.begin(), current_.name.end());
        ++count_;
    }

    void close() {
        const uint32_t directory_offset = offset_;
        emit(directory_.data(), directory_.size());
        std::vector<uint8_t> end;
        put32(end, 0x06054b50);
        put32(end, 0);  // disk numbers
        put16(end, count_);
        put16(end, count_);
        put32(end, static_cast<uint32_t>(directory_.size()));
        put32(end, directory_offset);
        put16(end, 0);  // comment
        emit(end.data(), end.size());
        out_.close();
    }

  private:
    static void put_entry_fields(std::vector<uint8_t>& out, const entry_info& e, uint32_t crc,
                                 uint32_t compressed, uint32_t uncompressed = 0) {
        put16(out, 20);  // version needed
        put16(out, e.flags);
        put16(out, Z_DEFLATED);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, static_cast<uint32_t>(e.name.size()));
    }

    void pump(int flush) {
        for (;;) {
            stream_.next_out = packed_.data();
            stream_.avail_out = static_cast<uInt>(packed_.size());
            const int status = deflate(&stream_, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            emit(packed_.data(), packed_.size() - stream_.avail_out);
            if (flush == Z_FINISH ? status == Z_STREAM_END
                                  : stream_.avail_in == 0 && stream_.avail_out > 0)
                return;
        }
    }

    void emit(const uint8_t* data, size_t size) {
        out_.write(data, size);
        offset_ += static_cast<uint32_t>(size);
    }

    file out_;
    z_stream stream_{};
    std::vector<uint8_t> packed_;
    std::vector<uint8_t> directory_;
    entry_info current_;
    uint32_t offset_ = 0;
    uint16_t count_ = 0;
};

void repack(const char* in_path, const char* out_path) {
    file zip(in_path, "rb");
    const std::vector<entry_info> entries = read_directory(zip);
    entry_reader reader;
    archive_writer writer(out_path);
    std::vector<uint8_t> plain(kPiece);
    for (const entry_info& e : entries) {
        reader.start(zip, e);
        writer.begin_entry(e);
        uLong crc = crc32(0, nullptr, 0);
        uint64_t total = 0;
        while (const size_t size = reader.read(plain.data(), plain.size())) {
            crc = crc32(crc, plain.data(), static_cast<uInt>(size));
            total += size;
            writer.add(plain.data(), size);
        }
        if (crc != e.crc || total != e.uncompressed_size)
            throw std::runtime_error(e.name + ": CRC or size does not match");
        writer.finish_entry(static_cast<uint32_t>(crc));
    }
    writer.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.xlsx OUT.xlsx\n", argv[0]);
        return 64;
    }
    try {
        repack(argv[1], argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
}
