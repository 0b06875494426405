#include "zip/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>

namespace tavrel::zip::detail {
namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLengthSymbolCount = 29;  // symbols 257..285
constexpr unsigned kDistanceSymbolCount = 30;
constexpr unsigned kEndOfBlock = 256;

// Extra bits after each length symbol (257..285) and each distance symbol (0..29).
constexpr std::array<uint8_t, kLengthSymbolCount> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Shortest match length of each length symbol (257..285).
constexpr std::array<uint16_t, kLengthSymbolCount> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, kDistanceSymbolCount> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code lengths are transmitted.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads bits least-significant first, as Deflate packs them, through a 64-bit buffer. Reading
// past the end yields zero bits; overran() tells afterwards whether that happened.
class bit_reader {
  public:
    explicit bit_reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t peek(unsigned count) {  // count <= 32
        if (available_ < count) refill();
        return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
    }
    void skip(unsigned count) {  // count <= 32
        if (available_ < count) refill();
        buffer_ >>= count;
        available_ -= count;
    }
    uint32_t take(unsigned count) {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    void skip_bytes(size_t count) {  // from a byte boundary
        const uint64_t target = position() + uint64_t{count} * 8;
        buffer_ = 0;
        available_ = 0;
        next_ = static_cast<size_t>(std::min<uint64_t>(target / 8, bytes_.size() + 1));
    }
    void align_to_byte() { skip(available_ % 8); }
    uint64_t position() const { return uint64_t{next_} * 8 - available_; }
    bool overran() const { return position() > uint64_t{bytes_.size()} * 8; }

  private:
    // Tops the buffer up to at least 56 bits; bytes past the end count as zeros.
    void refill() {
        if constexpr (std::endian::native == std::endian::little) {
            if (bytes_.size() >= 8 && next_ <= bytes_.size() - 8) {
                uint64_t word = 0;
                std::memcpy(&word, bytes_.data() + next_, 8);
                buffer_ |= word << available_;
                next_ += (63 - available_) / 8;
                available_ |= 56;
                return;
            }
        }
        while (available_ <= 56) {
            const uint64_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
            buffer_ |= byte << available_;
            ++next_;
            available_ += 8;
        }
    }

    std::span<const uint8_t> bytes_;
    uint64_t buffer_ = 0;
    unsigned available_ = 0;  // valid bits in buffer_
    size_t next_ = 0;         // next byte to load
};

// A canonical Huffman code as a lookup table indexed by the next `bits` stream bits; each slot
// holds symbol << 4 | code length (at most 287 << 4 | 15, so 16 bits suffice), or 0 where the
// (incomplete) code has no codeword.
class huffman_table {
  public:
    bool build(std::span<const uint8_t> lengths) {
        std::array<unsigned, kMaxCodeBits + 1> count{};
        unsigned longest = 0;
        for (uint8_t length : lengths) {
            if (length > kMaxCodeBits) return false;
            ++count[length];
            if (length > longest) longest = length;
        }
        count[0] = 0;
        int unused = 1;  // codewords still free at the current length: must never go negative
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
            unused = unused * 2 - static_cast<int>(count[length]);
            if (unused < 0) return false;
        }
        std::array<unsigned, kMaxCodeBits + 1> next_code{};
        unsigned code = 0;
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
            code = (code + count[length - 1]) << 1;
            next_code[length] = code;
        }

        bits_ = longest > 0 ? longest : 1;
        slots_.assign(size_t{1} << bits_, 0);
        for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) continue;
            // Codewords are sent most-significant bit first, so the table is indexed by the
            // bit-reversed codeword; every slot whose low bits match it decodes to the symbol.
            const unsigned reversed = reverse_bits(next_code[length]++, length);
            const auto slot = static_cast<uint16_t>(symbol << 4 | length);
            for (size_t i = reversed; i < slots_.size(); i += size_t{1} << length) slots_[i] = slot;
        }
        return true;
    }

    // The next symbol, or -1 when the bits form no codeword.
    int decode(bit_reader& in) const {
        const uint16_t slot = slots_[in.peek(bits_)];
        if (slot == 0) return -1;
        in.skip(slot & 0xF);
        return static_cast<int>(slot >> 4);
    }

  private:
    static unsigned reverse_bits(unsigned value, unsigned count) {
        unsigned result = 0;
        for (unsigned i = 0; i < count; ++i, value >>= 1) result = (result << 1) | (value & 1);
        return result;
    }

    std::vector<uint16_t> slots_;
    unsigned bits_ = 1;
};

struct fixed_tables {
    huffman_table literal_length;
    huffman_table distance;
    fixed_tables() {
        std::array<uint8_t, 288> lengths{};
        for (size_t i = 0; i < lengths.size(); ++i) {
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        }
        literal_length.build(lengths);
        std::array<uint8_t, 32> distances{};
        distances.fill(5);
        distance.build(distances);
    }
};

const fixed_tables& fixed() {
    static const fixed_tables tables;  // initialised once, thread-safely
    return tables;
}

// Skips the codes of one compressed block up to and including its end-of-block symbol, adding
// the number of bytes they stand for to `output`.
bool skip_codes(bit_reader& in, const huffman_table& literal_length, const huffman_table& distance,
                uint64_t& output) {
    for (;;) {
        const int symbol = literal_length.decode(in);
        if (symbol < 0 || in.overran()) return false;
        if (symbol < static_cast<int>(kEndOfBlock)) {
            ++output;
            continue;
        }
        if (symbol == static_cast<int>(kEndOfBlock)) return true;
        const auto length_index = static_cast<unsigned>(symbol) - kEndOfBlock - 1;
        if (length_index >= kLengthSymbolCount) return false;
        output += kLengthBase[length_index] + in.take(kLengthExtraBits[length_index]);
        const int distance_symbol = distance.decode(in);
        if (distance_symbol < 0 || distance_symbol >= static_cast<int>(kDistanceSymbolCount)) {
            return false;
        }
        in.skip(kDistanceExtraBits[static_cast<size_t>(distance_symbol)]);
    }
}

class block_walker {
  public:
    explicit block_walker(std::span<const uint8_t> stream) : in_(stream) {}

    // Walks every block up to the final one, calling visit(block) for each as it starts.
    // Gives the bit position just after the stream's last code and the bytes it inflates to.
    template <typename Visit>
    bool walk(Visit&& visit, uint64_t& end_bit, uint64_t& output) {
        output = 0;
        for (;;) {
            deflate_block block{in_.position(), output, false};
            const bool is_final = in_.take(1) != 0;
            const uint32_t type = in_.take(2);
            block.stored = type == 0;
            visit(block, is_final);
            bool ok = false;
            if (type == 0) {
                ok = skip_stored_block(output);
            } else if (type == 1) {
                ok = skip_codes(in_, fixed().literal_length, fixed().distance, output);
            } else if (type == 2) {
                ok = read_dynamic_tables() && skip_codes(in_, literal_length_, distance_, output);
            }
            if (!ok || in_.overran()) return false;
            if (is_final) {
                end_bit = in_.position();
                return true;
            }
        }
    }

  private:
    bool skip_stored_block(uint64_t& output) {
        in_.align_to_byte();
        const uint32_t length = in_.take(16);
        const uint32_t complement = in_.take(16);
        if ((length ^ 0xFFFF) != complement) return false;
        in_.skip_bytes(length);
        output += length;
        return true;
    }

    bool read_dynamic_tables() {
        const unsigned literal_count = in_.take(5) + 257;
        const unsigned distance_count = in_.take(5) + 1;
        const unsigned code_length_count = in_.take(4) + 4;
        if (literal_count > 286 || distance_count > kDistanceSymbolCount) return false;

        std::array<uint8_t, 19> code_length_lengths{};
        for (unsigned i = 0; i < code_length_count; ++i) {
            code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in_.take(3));
        }
        if (!code_lengths_.build(code_length_lengths)) return false;

        std::array<uint8_t, 286 + 30> lengths{};
        const unsigned total = literal_count + distance_count;
        for (unsigned i = 0; i < total;) {
            const int symbol = code_lengths_.decode(in_);
            if (symbol < 0 || in_.overran()) return false;
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t value = 0;
            unsigned repeat = 0;
            if (symbol == 16) {
                if (i == 0) return false;
                value = lengths[i - 1];
                repeat = 3 + in_.take(2);
            } else if (symbol == 17) {
                repeat = 3 + in_.take(3);
            } else {
                repeat = 11 + in_.take(7);
            }
            if (repeat > total - i) return false;
            for (; repeat > 0; --repeat) lengths[i++] = value;
        }
        if (lengths[kEndOfBlock] == 0) return false;
        const std::span<const uint8_t> all(lengths.data(), total);
        return literal_length_.build(all.first(literal_count)) &&
               distance_.build(all.subspan(literal_count));
    }

    bit_reader in_;
    huffman_table code_lengths_;
    huffman_table literal_length_;
    huffman_table distance_;
};

// Appends bits least-significant first, as Deflate packs them.
class bit_appender {
  public:
    explicit bit_appender(std::vector<uint8_t>& out) : out_(out) {}

    void put(uint64_t bits, unsigned count) {  // count <= 32
        buffer_ |= bits << available_;
        available_ += count;
        while (available_ >= 8) {
            out_.push_back(static_cast<uint8_t>(buffer_));
            buffer_ >>= 8;
            available_ -= 8;
        }
    }
    void align_to_byte() {  // with zero bits
        if (available_ > 0) put(0, 8 - available_);
    }
    void put_bytes(std::span<const uint8_t> bytes) {  // from a byte boundary
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    // Copies the stream's bits [from, to), whatever either side's position within a byte.
    void copy_bits(std::span<const uint8_t> stream, uint64_t from, uint64_t to) {
        while (from < to) {
            const auto count = static_cast<unsigned>(std::min<uint64_t>(to - from, 32));
            put(read_bits(stream, from, count), count);
            from += count;
        }
    }
    // Three zero header bits (not final, stored), padding, LEN 0 and NLEN 0xFFFF: the joint a
    // zlib sync flush makes, which ends on a byte boundary.
    void put_empty_stored_block() {
        put(0, 3);
        align_to_byte();
        put_bytes(std::array<uint8_t, 4>{0x00, 0x00, 0xFF, 0xFF});
    }

  private:
    static uint64_t read_bits(std::span<const uint8_t> stream, uint64_t position, unsigned count) {
        const auto byte = static_cast<size_t>(position / 8);
        uint64_t word = 0;
        const size_t available = std::min<size_t>(8, stream.size() - byte);
        for (size_t i = 0; i < available; ++i) word |= uint64_t{stream[byte + i]} << (8 * i);
        return (word >> (position % 8)) & ((uint64_t{1} << count) - 1);
    }

    std::vector<uint8_t>& out_;
    uint64_t buffer_ = 0;
    unsigned available_ = 0;
};

}  // namespace

bool make_stream_continuable(std::vector<uint8_t>& stream) {
    uint64_t final_header_bit = 0;
    uint64_t end_bit = 0;
    uint64_t output = 0;
    const auto note_final = [&](const deflate_block& block, bool is_final) {
        if (is_final) final_header_bit = block.header_bit;
    };
    if (!block_walker(stream).walk(note_final, end_bit, output)) return false;
    if ((end_bit + 7) / 8 != stream.size()) return false;

    stream[static_cast<size_t>(final_header_bit >> 3)] &=
        static_cast<uint8_t>(~(1u << (final_header_bit & 7)));

    // An empty stored block at `end_bit`: three zero header bits (not final, type stored), zero
    // padding to the byte boundary, then LEN 0 and NLEN 0xFFFF.
    const auto end_byte = static_cast<size_t>(end_bit >> 3);
    stream.resize(static_cast<size_t>((end_bit + 3 + 7) / 8), 0);
    stream[end_byte] &= static_cast<uint8_t>((1u << (end_bit & 7)) - 1);
    for (size_t i = end_byte + 1; i < stream.size(); ++i) stream[i] = 0;
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

std::optional<deflate_block_index> index_deflate_blocks(std::span<const uint8_t> stream) {
    deflate_block_index index;
    const auto record = [&](const deflate_block& block, bool) { index.blocks.push_back(block); };
    if (!block_walker(stream).walk(record, index.end_bit, index.output_size)) return std::nullopt;
    return index;
}

void append_blocks(std::span<const uint8_t> stream, std::span<const deflate_block> blocks,
                   uint64_t end_bit, std::vector<uint8_t>& out) {
    if (!blocks.empty()) {
        out.reserve(out.size() + static_cast<size_t>((end_bit - blocks.front().header_bit) / 8) +
                    16);
    }
    bit_appender writer(out);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const deflate_block& block = blocks[i];
        const uint64_t next = i + 1 < blocks.size() ? blocks[i + 1].header_bit : end_bit;
        if (!block.stored) {
            writer.copy_bits(stream, block.header_bit, next);
            continue;
        }
        // A stored block's padding depends on where its header falls: written anew.
        const auto data = static_cast<size_t>((block.header_bit + 3 + 7) / 8);
        writer.put(0, 3);
        writer.align_to_byte();
        writer.put_bytes(stream.subspan(data, static_cast<size_t>(next / 8) - data));
    }
    writer.put_empty_stored_block();
}

}  // namespace tavrel::zip::detail
