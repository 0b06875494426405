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

// Little-endian 64-bit loads and stores, whatever the machine's order.
uint64_t load_le64(const uint8_t* at) {
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, at, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i) word |= uint64_t{at[i]} << (8 * i);
    }
    return word;
}

void store_le64(uint8_t* at, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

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
    // At least `count` (<= 56) bits in the buffer, which bits() then shows and drop() consumes.
    void ensure(unsigned count) {
        if (available_ < count) refill();
    }
    uint64_t bits() const { return buffer_; }
    void drop(unsigned count) {  // count <= what ensure() asked for
        buffer_ >>= count;
        available_ -= count;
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
        if (bytes_.size() >= 8 && next_ <= bytes_.size() - 8) {
            buffer_ |= load_le64(bytes_.data() + next_) << available_;
            next_ += (63 - available_) / 8;
            available_ |= 56;
            return;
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

// What a codeword and the extra bits after it stand for, packed in one table slot so that one
// look-up skips both. Zero where the (incomplete) code has no codeword, or for a symbol that
// must not occur (literal/length 286 and 287, distance 30 and 31).
struct code_meaning {
    unsigned extra_bits = 0;
    unsigned base = 0;  // bytes it stands for before its extra bits (a code-length code: symbol)
    uint32_t flags = 0;
};

namespace slot {
constexpr uint32_t kBitsMask = 0x1F;  // code length + extra bits: what the symbol takes
constexpr unsigned kCodeLengthShift = 5;
constexpr unsigned kExtraMaskShift = 9;  // the mask of a length's extra bits (at most 5)
constexpr unsigned kBaseShift = 14;
constexpr uint32_t kDistanceFollows = 1u << 23;
constexpr uint32_t kEndOfBlock = 1u << 24;
constexpr uint32_t kSubtable = 1u << 25;  // low 4 bits: the subtable's index bits; then its offset

constexpr unsigned code_length(uint32_t s) {
    return s >> kCodeLengthShift & 0xF;
}
constexpr uint32_t extra_mask(uint32_t s) {
    return s >> kExtraMaskShift & 0x1F;
}
constexpr unsigned base(uint32_t s) {
    return s >> kBaseShift & 0x1FF;
}
}  // namespace slot

// A canonical Huffman code as a two-level lookup table: the root is indexed by the next stream
// bits (as many as the longest codeword, up to `root_bits`); the slot of a longer codeword's
// first bits points to a subtable indexed by the bits after them. Small tables are quick to
// build for every block and stay in the first-level cache.
class huffman_table {
  public:
    template <typename Meaning>
    bool build(std::span<const uint8_t> lengths, unsigned root_bits, Meaning meaning) {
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
        // Codewords are sent most-significant bit first, so tables are indexed by the
        // bit-reversed codeword.
        std::array<uint16_t, kMaxSymbols> reversed{};
        for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != 0) {
                reversed[symbol] = reverse_bits(next_code[lengths[symbol]]++, lengths[symbol]);
            }
        }

        root_bits_ = std::clamp(longest, 1u, root_bits);
        const size_t root_size = size_t{1} << root_bits_;
        // Each subtable is indexed by as many bits as the longest codeword through its slot
        // needs beyond the root's.
        std::array<uint8_t, size_t{1} << kMaxRootBits> sub_bits{};
        for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] <= root_bits_) continue;
            uint8_t& bits = sub_bits[reversed[symbol] & (root_size - 1)];
            bits = std::max(bits, static_cast<uint8_t>(lengths[symbol] - root_bits_));
        }
        size_t total = root_size;
        for (size_t prefix = 0; prefix < root_size; ++prefix) {
            if (sub_bits[prefix] != 0) total += size_t{1} << sub_bits[prefix];
        }
        slots_.assign(total, 0);
        size_t offset = root_size;
        for (size_t prefix = 0; prefix < root_size; ++prefix) {
            if (sub_bits[prefix] == 0) continue;
            slots_[prefix] =
                slot::kSubtable | static_cast<uint32_t>(offset << 4) | sub_bits[prefix];
            offset += size_t{1} << sub_bits[prefix];
        }

        for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) continue;
            const code_meaning m = meaning(static_cast<unsigned>(symbol));
            // a distance's extra bits are only skipped, never counted: no mask for them
            const uint32_t extra_mask =
                (m.flags & slot::kDistanceFollows) != 0 ? (1u << m.extra_bits) - 1 : 0;
            const uint32_t entry = m.flags == kInvalid ? 0
                                                       : (length + m.extra_bits) |
                                                             length << slot::kCodeLengthShift |
                                                             extra_mask << slot::kExtraMaskShift |
                                                             m.base << slot::kBaseShift | m.flags;
            // every slot whose low bits match the codeword decodes to the symbol
            if (length <= root_bits_) {
                for (size_t i = reversed[symbol]; i < root_size; i += size_t{1} << length) {
                    slots_[i] = entry;
                }
                continue;
            }
            const uint32_t pointer = slots_[reversed[symbol] & (root_size - 1)];
            const size_t first = pointer >> 4 & 0xFFFFF;
            const size_t size = size_t{1} << (pointer & 0xF);
            for (size_t i = reversed[symbol] >> root_bits_; i < size;
                 i += size_t{1} << (length - root_bits_)) {
                slots_[first + i] = entry;
            }
        }
        return true;
    }

    // What a look-up needs, for a decoding loop to keep in registers.
    struct view {
        const uint32_t* slots;
        uint32_t root_mask;
        unsigned root_bits;

        // The slot for the codeword at the start of `bits` (at least kMaxCodeBits of them).
        uint32_t lookup(uint32_t bits) const {
            const uint32_t root = slots[bits & root_mask];
            if ((root & slot::kSubtable) == 0) return root;
            return slots[(root >> 4 & 0xFFFFF) +
                         ((bits >> root_bits) & ((1u << (root & 0xF)) - 1))];
        }
    };
    view viewed() const { return {slots_.data(), (1u << root_bits_) - 1, root_bits_}; }

    // The next symbol of a code-length code, or -1 when the bits form no codeword.
    int decode_symbol(bit_reader& in) const {
        const uint32_t entry = viewed().lookup(in.peek(kMaxCodeBits));
        if (entry == 0) return -1;
        in.skip(entry & slot::kBitsMask);
        return static_cast<int>(slot::base(entry));
    }

    static constexpr uint32_t kInvalid = ~uint32_t{0};  // code_meaning::flags of a bad symbol

  private:
    static constexpr size_t kMaxSymbols = 288;
    static constexpr unsigned kMaxRootBits = 10;

    static uint16_t reverse_bits(unsigned value, unsigned count) {
        unsigned result = 0;
        for (unsigned i = 0; i < count; ++i, value >>= 1) result = (result << 1) | (value & 1);
        return static_cast<uint16_t>(result);
    }

    std::vector<uint32_t> slots_;
    unsigned root_bits_ = 1;
};

constexpr unsigned kLiteralLengthRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;

code_meaning literal_length_meaning(unsigned symbol) {
    if (symbol < kEndOfBlock) return {0, 1, 0};
    if (symbol == kEndOfBlock) return {0, 0, slot::kEndOfBlock};
    const unsigned index = symbol - kEndOfBlock - 1;
    if (index >= kLengthSymbolCount) return {0, 0, huffman_table::kInvalid};
    return {kLengthExtraBits[index], kLengthBase[index], slot::kDistanceFollows};
}

code_meaning distance_meaning(unsigned symbol) {
    if (symbol >= kDistanceSymbolCount) return {0, 0, huffman_table::kInvalid};
    return {kDistanceExtraBits[symbol], 0, 0};
}

code_meaning code_length_meaning(unsigned symbol) {
    return {0, symbol, 0};
}

struct fixed_tables {
    huffman_table literal_length;
    huffman_table distance;
    fixed_tables() {
        std::array<uint8_t, 288> lengths{};
        for (size_t i = 0; i < lengths.size(); ++i) {
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        }
        literal_length.build(lengths, kLiteralLengthRootBits, literal_length_meaning);
        std::array<uint8_t, 32> distances{};
        distances.fill(5);
        distance.build(distances, kDistanceRootBits, distance_meaning);
    }
};

const fixed_tables& fixed() {
    static const fixed_tables tables;  // initialised once, thread-safely
    return tables;
}

// Skips the codes of one compressed block up to and including its end-of-block symbol, adding
// the number of bytes they stand for to `output`. A length code with its extra bits and the
// distance code with its own take at most 20 + 28 bits, so one refill serves a whole match.
bool skip_codes(bit_reader& reader, const huffman_table& literal_length_table,
                const huffman_table& distance_table, uint64_t& output) {
    // local copies, which the compiler keeps in registers: the loop's speed is the latency from
    // one symbol's bits to the next's
    bit_reader in = reader;
    uint64_t counted = output;
    const huffman_table::view literal_length = literal_length_table.viewed();
    const huffman_table::view distance = distance_table.viewed();
    const auto done = [&](bool ok) {
        reader = in;
        output = counted;
        return ok;
    };
    for (;;) {
        in.ensure(48);
        const uint64_t bits = in.bits();
        const uint32_t entry = literal_length.lookup(static_cast<uint32_t>(bits));
        if (entry == 0) return done(false);
        counted += slot::base(entry) + (static_cast<uint32_t>(bits >> slot::code_length(entry)) &
                                        slot::extra_mask(entry));
        // the distance is looked up for every symbol and counted only after a length: literals
        // and matches alternate without a pattern, which a branch would mispredict
        const unsigned symbol_bits = entry & slot::kBitsMask;
        const uint32_t distance_entry = distance.lookup(static_cast<uint32_t>(bits >> symbol_bits));
        const uint32_t follows = (entry & slot::kDistanceFollows) != 0 ? ~uint32_t{0} : 0;
        if ((distance_entry == 0) & (follows != 0)) return done(false);
        in.drop(symbol_bits + (distance_entry & slot::kBitsMask & follows));
        if (in.overran()) return done(false);
        if ((entry & slot::kEndOfBlock) != 0) return done(true);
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
        if (!code_lengths_.build(code_length_lengths, kCodeLengthRootBits, code_length_meaning)) {
            return false;
        }

        std::array<uint8_t, 286 + 30> lengths{};
        const unsigned total = literal_count + distance_count;
        for (unsigned i = 0; i < total;) {
            const int symbol = code_lengths_.decode_symbol(in_);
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
        return literal_length_.build(all.first(literal_count), kLiteralLengthRootBits,
                                     literal_length_meaning) &&
               distance_.build(all.subspan(literal_count), kDistanceRootBits, distance_meaning);
    }

    bit_reader in_;
    huffman_table code_lengths_;
    huffman_table literal_length_;
    huffman_table distance_;
};

// Writes bits least-significant first, as Deflate packs them, through a buffer handed to
// `write` whenever it fills, so that a long run of copied blocks is never held whole.
class bit_writer {
  public:
    explicit bit_writer(const block_writer& write) : write_(write), buffer_(kBufferBytes + 8) {}

    bool put(uint64_t bits, unsigned count) {  // count <= 56, nothing above it in `bits`
        pending_bits_ |= bits << pending_;
        pending_ += count;
        store_le64(buffer_.data() + used_, pending_bits_);
        const unsigned whole = pending_ / 8;
        used_ += whole;
        pending_bits_ = whole == 8 ? 0 : pending_bits_ >> (8 * whole);
        pending_ -= 8 * whole;
        return used_ < kBufferBytes || flush();
    }
    bool align_to_byte() {  // with zero bits
        return pending_ == 0 || put(0, 8 - pending_);
    }
    bool put_bytes(std::span<const uint8_t> bytes) {  // from a byte boundary
        if (bytes.size() >= kBufferBytes) return flush() && write_(bytes);
        const size_t first = std::min(bytes.size(), kBufferBytes - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), first);
        used_ += first;
        if (used_ < kBufferBytes) return true;
        if (!flush()) return false;
        std::memcpy(buffer_.data(), bytes.data() + first, bytes.size() - first);
        used_ = bytes.size() - first;
        return true;
    }
    // Copies the stream's bits [from, to), whatever either side's position within a byte.
    bool copy_bits(std::span<const uint8_t> stream, uint64_t from, uint64_t to) {
        constexpr unsigned kStep = 56;
        const uint64_t fast_end = stream.size() >= 8 ? (uint64_t{stream.size()} - 8) * 8 : 0;
        while (to - from >= kStep && from < fast_end) {
            const uint64_t word = load_le64(stream.data() + from / 8) >> (from % 8);
            if (!put(word & ((uint64_t{1} << kStep) - 1), kStep)) return false;
            from += kStep;
        }
        while (from < to) {
            const auto count = static_cast<unsigned>(std::min<uint64_t>(to - from, 32));
            if (!put(read_bits(stream, from, count), count)) return false;
            from += count;
        }
        return true;
    }
    // Three zero header bits (not final, stored), padding, LEN 0 and NLEN 0xFFFF: the joint a
    // zlib sync flush makes, which ends on a byte boundary.
    bool put_empty_stored_block() {
        return put(0, 3) && align_to_byte() &&
               put_bytes(std::array<uint8_t, 4>{0x00, 0x00, 0xFF, 0xFF});
    }
    bool flush() {
        if (used_ > 0 && !write_(std::span<const uint8_t>(buffer_.data(), used_))) return false;
        used_ = 0;
        return true;
    }

  private:
    static constexpr size_t kBufferBytes = size_t{256} << 10;

    static uint64_t read_bits(std::span<const uint8_t> stream, uint64_t position, unsigned count) {
        const auto byte = static_cast<size_t>(position / 8);
        uint64_t word = 0;
        const size_t available = std::min<size_t>(8, stream.size() - byte);
        for (size_t i = 0; i < available; ++i) word |= uint64_t{stream[byte + i]} << (8 * i);
        return (word >> (position % 8)) & ((uint64_t{1} << count) - 1);
    }

    const block_writer& write_;
    std::vector<uint8_t> buffer_;  // 8 bytes past kBufferBytes: put() stores whole words
    size_t used_ = 0;
    uint64_t pending_bits_ = 0;  // bits not yet in a whole byte, lowest first
    unsigned pending_ = 0;
};

// Where a stored block's bytes (LEN, NLEN and data) start: its header is written anew, as the
// padding after it depends on where it falls.
uint64_t stored_data_byte(const deflate_block& block) {
    return (block.header_bit + 3 + 7) / 8;
}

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

uint64_t written_blocks_size(std::span<const deflate_block> blocks, uint64_t end_bit) {
    const auto align = [](uint64_t bits) { return (bits + 7) / 8 * 8; };
    uint64_t bits = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint64_t next = i + 1 < blocks.size() ? blocks[i + 1].header_bit : end_bit;
        if (!blocks[i].stored) {
            bits += next - blocks[i].header_bit;
        } else {
            bits = align(bits + 3) + (next / 8 - stored_data_byte(blocks[i])) * 8;
        }
    }
    return align(bits + 3) / 8 + 4;  // the empty stored block
}

bool write_blocks(std::span<const uint8_t> stream, std::span<const deflate_block> blocks,
                  uint64_t end_bit, const block_writer& write) {
    bit_writer writer(write);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const deflate_block& block = blocks[i];
        const uint64_t next = i + 1 < blocks.size() ? blocks[i + 1].header_bit : end_bit;
        if (!block.stored) {
            if (!writer.copy_bits(stream, block.header_bit, next)) return false;
            continue;
        }
        const auto data = static_cast<size_t>(stored_data_byte(block));
        if (!writer.put(0, 3) || !writer.align_to_byte() ||
            !writer.put_bytes(stream.subspan(data, static_cast<size_t>(next / 8) - data))) {
            return false;
        }
    }
    return writer.put_empty_stored_block() && writer.flush();
}

}  // namespace tavrel::zip::detail
