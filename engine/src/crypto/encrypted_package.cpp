/*
 * Turns an encrypted compound file into plain package bytes and back. Both directions hash the
 * password slowly, derive keys from that hash, then check the stored verifier or write a new one
 * before the package stream is processed in place. The agile path unwraps a separate package key
 * and works segment by segment, with an HMAC over the encrypted stream; the standard path applies
 * the password's key to the whole stream at once. decrypt_package checks the declared size first,
 * because the open functions index the stream by it. encrypt_package serialises the info only
 * after sealing, which fills in its salts and verifiers.
 */
#include "crypto/encrypted_package.h"

#include <algorithm>
#include <array>

#include "cfb/compound_file.h"
#include "cfb/compound_writer.h"
#include "crypto/primitives.h"
#include "platform/random_bytes.h"
#include "utf.h"

namespace tavrel::crypto {
namespace {

using bytes_view = std::span<const uint8_t>;

// Agile encryption derives a key for each use from the password hash and one of these.
constexpr std::array<uint8_t, 8> kVerifierInputBlock = {0xFE, 0xA7, 0xD2, 0x76,
                                                        0x3B, 0x4B, 0x9E, 0x79};
constexpr std::array<uint8_t, 8> kVerifierHashBlock = {0xD7, 0xAA, 0x0F, 0x6D,
                                                       0x30, 0x61, 0x34, 0x4E};
constexpr std::array<uint8_t, 8> kKeyValueBlock = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
// This block and the next are hashed with the key data's salt into an IV by agile_iv, unlike the
// three above, which agile_key turns into keys.
constexpr std::array<uint8_t, 8> kIntegrityKeyBlock = {0x5F, 0xB2, 0xAD, 0x01,
                                                       0x0C, 0xB9, 0xE1, 0xF6};
constexpr std::array<uint8_t, 8> kIntegrityValueBlock = {0xA0, 0x67, 0x7F, 0x02,
                                                         0xB2, 0x2C, 0x84, 0x33};
// A multiple of both 8 and 16, the block sizes of the ciphers in use, so that only the last
// segment can be shorter and each one still holds whole blocks.
constexpr size_t kSegmentSize = 4096;  // agile encrypts the package in segments of this size
constexpr size_t kSizeField = 8;       // the package stream starts with the plain size

// Low byte first whatever the host's order: 257 gives 01 01 00 00. Spin rounds, segment indexes
// and the standard kind's block number are hashed in this form.
std::array<uint8_t, 4> le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Borrows the string's bytes without copying them, so the string must outlive the view and must
// not be resized while it is in use.
bytes_view view(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The password as the key derivation hashes it: UTF-16LE, without a terminator.
secret_bytes password_utf16le(bytes_view utf8) {
    std::u16string units =
        text::utf8_to_utf16({reinterpret_cast<const char*>(utf8.data()), utf8.size()});
    secret_bytes out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Split by hand so that the byte order does not depend on the host: U+00E9 becomes E9 00,
        // and a character beyond U+FFFF is two units, so four bytes.
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // An ordinary string does not clear its memory when it is destroyed, so the password's
    // characters are wiped here, over the whole capacity, before the buffer is released.
    wipe(units.data(), units.capacity() * sizeof(char16_t));
    return out;
}

// H(salt + password), then `spin` rounds of H(round + previous): the one slow step.
secret_bytes iterated_hash(hash_algorithm algorithm, bytes_view salt, bytes_view password,
                           uint32_t spin) {
    secret_bytes h = hash(algorithm, {salt, password});
    for (uint32_t round = 0; round < spin; ++round) {
        const auto counter = le32(round);
        // The counter goes before the previous hash and starts at 0; another order or start gives
        // a different key for the same password. With a spin of 0 the salted hash is returned as
        // it is.
        h = hash(algorithm, {counter, h});
    }
    return h;
}

// Cut to `size` bytes, or padded to it with 0x36 bytes.
secret_bytes fit(secret_bytes bytes, size_t size) {
    // Agile keys and IVs both pass through here: a 64-byte SHA-512 digest is cut to 32 bytes for a
    // 256-bit key, while a 20-byte SHA-1 digest gets twelve bytes of 0x36 for the same key.
    bytes.resize(size, 0x36);
    return bytes;
}

// The next multiple of `block`, or `size` itself if it is one already: 5000 with 16 gives 5008,
// and 0 stays 0. `block` must not be zero, and a size near the top of size_t would wrap, so sizes
// read from a file are bounded before they come here.
size_t round_up(size_t size, size_t block) {
    return (size + block - 1) / block * block;
}

// Zero padding up to whole blocks, for the values encrypted with chaining modes. The reader drops
// it by length: a 20-byte SHA-1 digest is stored as 32 bytes under AES, and only the first 20 are
// compared.
secret_bytes padded(bytes_view bytes, size_t block) {
    secret_bytes out(bytes.begin(), bytes.end());
    out.resize(round_up(out.size(), block), 0);
    return out;
}

// One password hash serves several keys, since each block constant gives a digest of its own. The
// slow iterated hash is therefore computed once per open or seal, and this step is a single cheap
// hash.
secret_bytes agile_key(const secret_bytes& password_hash, bytes_view block_key,
                       const key_parameters& p) {
    return fit(hash(p.hash, {password_hash, block_key}), p.key_bits / 8);
}

// Built on the key data's salt, not on a password key, so that anyone holding the package key can
// compute it. `block_key` is either an integrity constant or the four bytes of a segment index.
secret_bytes agile_iv(const key_parameters& key_data, bytes_view block_key) {
    return fit(hash(key_data.hash, {key_data.salt, block_key}), key_data.block_size);
}

// The standard kind's key: the hash of block 0, stretched through the two HMAC-style pads.
secret_bytes standard_key(const secret_bytes& password_hash, const key_parameters& p) {
    const auto block = le32(0);
    const secret_bytes final_hash = hash(p.hash, {password_hash, block});
    secret_bytes inner(64, 0x36), outer(64, 0x5C);
    // The digest must be no longer than the 64-byte pads. SHA-1 changes the first 20 bytes of
    // each, and the other 44 keep the plain pad value.
    for (size_t i = 0; i < final_hash.size(); ++i) {
        inner[i] ^= final_hash[i];
        outer[i] ^= final_hash[i];
    }
    secret_bytes key = hash(p.hash, {inner});
    const secret_bytes second = hash(p.hash, {outer});
    key.insert(key.end(), second.begin(), second.end());
    // Two SHA-1 digests make 40 bytes, enough for the longest AES key: 128 bits come from the
    // first digest alone, and 256 bits take all 20 bytes of it and 12 of the second.
    key.resize(p.key_bits / 8);
    return key;
}

// One cipher operation on a copy of `data`; false when `data` is not whole blocks.
bool crypt(const key_parameters& p, bytes_view key, bytes_view iv, bytes_view data, bool encrypt,
           secret_bytes& out) {
    block_cipher cipher;
    if (!cipher.set_key(p.cipher, key)) return false;
    // CFB with 8-bit feedback works byte by byte, so any length will do there; the other modes
    // need whole blocks. Both checks come before `out` is touched, so a failed call leaves its old
    // contents.
    if (p.mode != chaining::cfb8 && data.size() % p.block_size != 0) return false;
    out.assign(data.begin(), data.end());
    // A longer salt is cut to the block size and a shorter one padded with 0x36. The standard kind
    // passes an empty IV, which becomes all padding and plays no part in ECB.
    const secret_bytes chain = fit(secret_bytes(iv.begin(), iv.end()), p.block_size);
    if (encrypt) {
        cipher.encrypt(p.mode, chain, out);
    } else {
        cipher.decrypt(p.mode, chain, out);
    }
    return true;
}

bool same(bytes_view a, bytes_view b, size_t size) {
    // Either side may be longer than `size`, because decrypted values still carry their block
    // padding. One that is shorter counts as a mismatch and is not read past its end.
    if (a.size() < size || b.size() < size) return false;
    uint8_t difference = 0;  // every byte compared, so that timing tells nothing
    for (size_t i = 0; i < size; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

// Reads the little-endian prefix that plain_stream writes, which stays unencrypted in both kinds.
// The stream must hold at least kSizeField bytes. Each char becomes unsigned before it is widened,
// or a byte of 0x80 and above would set all the higher bits through sign extension.
uint64_t declared_size(const std::string& stream) {
    uint64_t size = 0;
    for (size_t i = 0; i < kSizeField; ++i)
        size |= uint64_t{static_cast<uint8_t>(stream[i])} << (8 * i);
    return size;
}

// The agile kind: the password opens the intermediate key, which decrypts the package.
crypto_status open_agile(const encryption_info& info, bytes_view password, std::string& stream,
                         secret_bytes& secret) {
    const key_parameters& p = info.password;
    const secret_bytes units = password_utf16le(password);
    const secret_bytes h = iterated_hash(p.hash, p.salt, units, info.spin_count);
    secret_bytes input, input_hash, key_value;
    // All three values use the same salt as IV but a different key each. A failure here means a
    // bad length or a key the cipher refuses, not a wrong password, which shows only in the
    // comparison below.
    if (!crypt(p, agile_key(h, kVerifierInputBlock, p), p.salt, info.encrypted_verifier_input,
               false, input) ||
        !crypt(p, agile_key(h, kVerifierHashBlock, p), p.salt, info.encrypted_verifier_hash, false,
               input_hash) ||
        !crypt(p, agile_key(h, kKeyValueBlock, p), p.salt, info.encrypted_key_value, false,
               key_value)) {
        return crypto_status::damaged;
    }
    if (input.size() < p.salt.size()) return crypto_status::damaged;
    // The verifier input is as long as the salt before it is padded, so the padding is cut off
    // before hashing; left in, it would make the right password fail.
    input.resize(p.salt.size());
    if (!same(hash(p.hash, {input}), input_hash, p.hash_size)) return crypto_status::wrong_password;
    const key_parameters& k = info.key_data;
    if (key_value.size() < k.key_bits / 8) return crypto_status::damaged;
    // The wrapped key may carry padding: a 192-bit key is 24 bytes but is stored as 32 under AES,
    // and only the first 24 are the key.
    secret.assign(key_value.begin(), key_value.begin() + k.key_bits / 8);

    // The HMAC is taken over the stream as stored, size field and ciphertext together, so this
    // must run before the loop below decrypts it in place. Coming after the password check, a
    // mismatch here reports tampered and not wrong_password.
    if (!info.encrypted_hmac_key.empty()) {
        secret_bytes hmac_key, hmac_value;
        if (!crypt(k, secret, agile_iv(k, kIntegrityKeyBlock), info.encrypted_hmac_key, false,
                   hmac_key) ||
            !crypt(k, secret, agile_iv(k, kIntegrityValueBlock), info.encrypted_hmac_value, false,
                   hmac_value) ||
            hmac_key.size() < k.hash_size) {
            return crypto_status::damaged;
        }
        hmac_key.resize(k.hash_size);
        if (!same(hmac(k.hash, hmac_key, view(stream)), hmac_value, k.hash_size))
            return crypto_status::tampered;
    }

    // each segment decrypts in place, under an IV of its own
    block_cipher cipher;
    if (!cipher.set_key(k.cipher, secret)) return crypto_status::damaged;
    auto* data = reinterpret_cast<uint8_t*>(stream.data()) + kSizeField;
    // The caller has already made sure that this many bytes follow the size field. A declared 5000
    // bytes with 16-byte blocks gives 5008, handled as segments of 4096 and 912 bytes.
    const size_t length = round_up(static_cast<size_t>(declared_size(stream)), k.block_size);
    for (size_t at = 0, segment = 0; at < length; at += kSegmentSize, ++segment) {
        const auto index = le32(static_cast<uint32_t>(segment));
        cipher.decrypt(k.mode, agile_iv(k, index),
                       {data + at, std::min(kSegmentSize, length - at)});
    }
    return crypto_status::ok;
}

// The password's key decrypts the package itself, with no intermediate key. The verifier is hashed
// and compared with the stored hash before the stream is changed, so a wrong password leaves the
// stream as it was.
crypto_status open_standard(const encryption_info& info, bytes_view password, std::string& stream) {
    const key_parameters& p = info.password;
    const secret_bytes units = password_utf16le(password);
    const secret_bytes key = standard_key(iterated_hash(p.hash, p.salt, units, info.spin_count), p);
    secret_bytes verifier, verifier_hash;
    if (!crypt(p, key, {}, info.verifier, false, verifier) ||
        !crypt(p, key, {}, info.verifier_hash, false, verifier_hash)) {
        return crypto_status::damaged;
    }
    // The stored hash decrypts to 32 bytes, but only verifier_hash_size of them, 20 for SHA-1, are
    // digest; the rest is padding and is not compared.
    if (!same(hash(p.hash, {verifier}), verifier_hash, info.verifier_hash_size))
        return crypto_status::wrong_password;
    block_cipher cipher;
    if (!cipher.set_key(p.cipher, key)) return crypto_status::damaged;
    const size_t length = round_up(static_cast<size_t>(declared_size(stream)), p.block_size);
    cipher.decrypt(chaining::ecb, {},
                   {reinterpret_cast<uint8_t*>(stream.data()) + kSizeField, length});
    return crypto_status::ok;
}

// Only the budget failure keeps its meaning; anything else, a missing stream included, becomes
// damaged. Call it with a failed status, since ok would come out as damaged too.
crypto_status stream_status(cfb::cfb_status status) {
    return status == cfb::cfb_status::too_large ? crypto_status::too_large : crypto_status::damaged;
}

// Fresh random bytes of the size of `like`.
bool fresh(std::vector<uint8_t>& out, size_t size) {
    out.assign(size, 0);
    return platform::random_bytes(out);
}

bool fresh(secret_bytes& out, size_t size) {
    out.assign(size, 0);
    return platform::random_bytes(out);
}

// The package stream before encryption: the size, then the package padded to whole blocks;
// returns the padded length.
size_t plain_stream(bytes_view package, size_t block, std::string& stream) {
    // The prefix holds the unpadded size, which is how the reader knows where the padding starts.
    // Ten bytes with 16-byte blocks give a 24-byte stream: 0A and seven zeros, the ten bytes, then
    // six zeros. An empty package gives the size field alone.
    const size_t length = round_up(package.size(), block);
    stream.assign(kSizeField + length, '\0');
    for (size_t i = 0; i < kSizeField; ++i)
        stream[i] = static_cast<char>((uint64_t{package.size()} >> (8 * i)) & 0xFF);
    std::copy(package.begin(), package.end(), stream.begin() + kSizeField);
    return length;
}

// Follows open_agile in reverse, writing each encrypted value into `info` for the caller to
// serialise. Algorithms, key sizes, salt lengths and spin count are taken from `info` as they
// stand.
crypto_status seal_agile(bytes_view package, bytes_view password, encryption_info& info,
                         std::string& stream) {
    key_parameters& p = info.password;
    key_parameters& k = info.key_data;
    secret_bytes secret, input, hmac_key;
    // Each salt keeps its old length and gets new bytes. This has to come before the password is
    // hashed, because the hash, the wrapping keys and every IV depend on these salts.
    if (!fresh(p.salt, p.salt.size()) || !fresh(k.salt, k.salt.size()) ||
        !fresh(secret, k.key_bits / 8) || !fresh(input, p.salt.size()) ||
        !fresh(hmac_key, k.hash_size)) {
        return crypto_status::no_randomness;
    }
    const secret_bytes units = password_utf16le(password);
    const secret_bytes h = iterated_hash(p.hash, p.salt, units, info.spin_count);
    secret_bytes out;
    const auto keep = [](secret_bytes& from, std::vector<uint8_t>& to) {
        to.assign(from.begin(), from.end());
    };
    crypt(p, agile_key(h, kVerifierInputBlock, p), p.salt, padded(input, p.block_size), true, out);
    keep(out, info.encrypted_verifier_input);
    // The hash covers the verifier input without padding, matching the cut that open_agile makes
    // before it hashes.
    crypt(p, agile_key(h, kVerifierHashBlock, p), p.salt,
          padded(hash(p.hash, {input}), p.block_size), true, out);
    keep(out, info.encrypted_verifier_hash);
    crypt(p, agile_key(h, kKeyValueBlock, p), p.salt, padded(secret, p.block_size), true, out);
    keep(out, info.encrypted_key_value);

    block_cipher cipher;
    if (!cipher.set_key(k.cipher, secret)) return crypto_status::unsupported;
    const size_t length = plain_stream(package, k.block_size, stream);
    auto* data = reinterpret_cast<uint8_t*>(stream.data()) + kSizeField;
    for (size_t at = 0, segment = 0; at < length; at += kSegmentSize, ++segment) {
        const auto index = le32(static_cast<uint32_t>(segment));
        cipher.encrypt(k.mode, agile_iv(k, index),
                       {data + at, std::min(kSegmentSize, length - at)});
    }
    // The HMAC is computed after the loop, over the finished ciphertext and the size field,
    // because that is what the reader checks before decrypting. Its random key is stored too,
    // encrypted under the package key with an IV of its own.
    crypt(k, secret, agile_iv(k, kIntegrityKeyBlock), padded(hmac_key, k.block_size), true, out);
    keep(out, info.encrypted_hmac_key);
    crypt(k, secret, agile_iv(k, kIntegrityValueBlock),
          padded(hmac(k.hash, hmac_key, view(stream)), k.block_size), true, out);
    keep(out, info.encrypted_hmac_value);
    return crypto_status::ok;
}

crypto_status seal_standard(bytes_view package, bytes_view password, encryption_info& info,
                            std::string& stream) {
    key_parameters& p = info.password;
    secret_bytes verifier;
    // Salt and verifier are 16 bytes because parse_standard reads them as fields of exactly that
    // length.
    if (!fresh(p.salt, 16) || !fresh(verifier, 16)) return crypto_status::no_randomness;
    const secret_bytes units = password_utf16le(password);
    const secret_bytes key = standard_key(iterated_hash(p.hash, p.salt, units, info.spin_count), p);
    secret_bytes out;
    crypt(p, key, {}, verifier, true, out);
    info.verifier.assign(out.begin(), out.end());
    // The 20-byte SHA-1 digest is padded to 32 bytes, two AES blocks, and the true digest length
    // is recorded beside it.
    crypt(p, key, {}, padded(hash(p.hash, {verifier}), 32), true, out);
    info.verifier_hash.assign(out.begin(), out.end());
    info.verifier_hash_size = 20;

    block_cipher cipher;
    if (!cipher.set_key(p.cipher, key)) return crypto_status::unsupported;
    const size_t length = plain_stream(package, p.block_size, stream);
    cipher.encrypt(chaining::ecb, {},
                   {reinterpret_cast<uint8_t*>(stream.data()) + kSizeField, length});
    return crypto_status::ok;
}

// A length-prefixed UTF-16 string padded to four bytes, as the data-space streams hold them.
void append_text(std::string& out, std::u16string_view text) {
    // The prefix counts bytes, not characters, and leaves out the padding.
    // "StrongEncryptionDataSpace" has 25 characters, so the prefix is 50 and two zeros follow to
    // bring 54 bytes to 56. Padding goes by the size of `out`, so the text must start on a
    // multiple of four.
    const auto length = le32(static_cast<uint32_t>(text.size() * 2));
    out.append(length.begin(), length.end());
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    out.resize(round_up(out.size(), 4), '\0');
}

void append_u32(std::string& out, uint32_t value) {
    const auto bytes = le32(value);
    out.append(bytes.begin(), bytes.end());
}

// Versions 1.0 for reading, updating and writing.
void append_versions(std::string& out) {
    for (int i = 0; i < 3; ++i) append_u32(out, 1);
}

// The storage that tells a reader the package is encrypted and by which transform.
cfb::compound_node data_spaces() {
    std::string version;
    append_text(version, u"Microsoft.Container.DataSpaces");
    append_versions(version);

    std::string entry;
    append_u32(entry, 1);  // one reference component
    append_u32(entry, 0);  // a stream
    append_text(entry, u"EncryptedPackage");
    append_text(entry, u"StrongEncryptionDataSpace");
    std::string map;
    append_u32(map, 8);  // header length
    append_u32(map, 1);  // one entry
    // The entry's length counts this field as well, hence the extra four: the 100 bytes built
    // above are recorded as 104.
    append_u32(map, static_cast<uint32_t>(entry.size() + 4));
    map += entry;

    std::string space;
    append_u32(space, 8);
    append_u32(space, 1);
    append_text(space, u"StrongEncryptionTransform");

    std::string id;
    append_text(id, u"{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}");
    std::string primary;
    // The braced identifier has 38 characters, 80 bytes with its length prefix, so this field is
    // 88: itself, the type after it and the identifier.
    append_u32(primary, static_cast<uint32_t>(8 + id.size()));  // up to the transform's name
    append_u32(primary, 1);                                     // an encryption transform
    primary += id;
    append_text(primary, u"Microsoft.Container.EncryptionTransform");
    append_versions(primary);
    append_u32(primary, 0);  // no encryption name
    append_u32(primary, 0);  // block size
    append_u32(primary, 0);  // cipher mode
    append_u32(primary, 4);  // reserved

    using cfb::compound_node;
    // The names link up: the map sends EncryptedPackage to the StrongEncryptionDataSpace stream,
    // whose content names the StrongEncryptionTransform storage, so a name changed in one place
    // must change in the others. The "\x06" literals stand apart because a hex escape takes every
    // hex digit after it, and the D of DataSpaces is one.
    return {
        u"\x06"
        u"DataSpaces",
        true,
        {},
        {{u"Version", false, version, {}},
         {u"DataSpaceMap", false, map, {}},
         {u"DataSpaceInfo", true, {}, {{u"StrongEncryptionDataSpace", false, space, {}}}},
         {u"TransformInfo",
          true,
          {},
          {{u"StrongEncryptionTransform",
            true,
            {},
            {{u"\x06"
              u"Primary",
              false,
              primary,
              {}}}}}}}};
}

}  // namespace

// Returns string literals, so the pointer stays valid and is not to be freed. The last return
// catches a value outside the enum.
const char* describe(crypto_status status) {
    switch (status) {
        case crypto_status::ok:
            return "ok";
        case crypto_status::wrong_password:
            return "wrong password";
        case crypto_status::unsupported:
            return "unsupported encryption";
        case crypto_status::damaged:
            return "damaged encrypted package";
        case crypto_status::tampered:
            return "the encrypted package fails its integrity check";
        case crypto_status::too_large:
            return "encrypted package over the memory budget";
        case crypto_status::no_randomness:
            return "no random bytes from the system";
    }
    return "unknown";
}

// `out.info` is filled as soon as the info stream is parsed and may be set even when a later step
// fails; `out.package` is written only on success.
crypto_status decrypt_package(std::span<const uint8_t> file, std::span<const uint8_t> password,
                              uint64_t max_bytes, decrypted_package& out) {
    cfb::compound_file compound;
    if (compound.open(file) != cfb::cfb_status::ok) return crypto_status::damaged;
    std::string info_bytes, stream;
    if (auto s = compound.read_stream(u"EncryptionInfo", info_bytes, 1 << 20);
        s != cfb::cfb_status::ok) {
        return stream_status(s);
    }
    switch (parse_encryption_info(view(info_bytes), out.info)) {
        case info_status::ok:
            break;
        case info_status::unsupported:
            return crypto_status::unsupported;
        case info_status::malformed:
            return crypto_status::damaged;
    }
    if (auto s = compound.read_stream(u"EncryptedPackage", stream, max_bytes);
        s != cfb::cfb_status::ok) {
        return stream_status(s);
    }
    // the declared size must fit in what the stream holds, whole blocks included
    if (stream.size() < kSizeField) return crypto_status::damaged;
    // The subtraction is clamped so that a stream larger than the budget leaves 0 and does not
    // wrap. With a budget of 100 and a stream of 60, a declared size of 40 passes and 41 is
    // too_large.
    const uint64_t declared = declared_size(stream);
    const size_t block = out.info.kind == encryption_kind::agile ? out.info.key_data.block_size
                                                                 : out.info.password.block_size;
    // the stream and the package it decrypts to are held at once
    if (declared > max_bytes - std::min<uint64_t>(stream.size(), max_bytes))
        return crypto_status::too_large;
    // The plain comparison must come first: it bounds `declared`, so that neither the cast nor
    // round_up can overflow. The second one matters when 5000 bytes are declared and exactly 5000
    // follow, since decryption would run to 5008.
    if (declared > stream.size() - kSizeField ||
        round_up(static_cast<size_t>(declared), block) > stream.size() - kSizeField) {
        return crypto_status::damaged;
    }
    secret_bytes secret;
    const crypto_status status = out.info.kind == encryption_kind::agile
                                     ? open_agile(out.info, password, stream, secret)
                                     : open_standard(out.info, password, stream);
    if (status != crypto_status::ok) return status;
    // Takes the declared length only, leaving out the size field and the block padding.
    out.package.assign(stream.begin() + kSizeField,
                       stream.begin() + kSizeField + static_cast<ptrdiff_t>(declared));
    return crypto_status::ok;
}

crypto_status encrypt_package(std::span<const uint8_t> package, std::span<const uint8_t> password,
                              const encryption_info& like, std::string& file) {
    // a version 3 compound file holds streams of less than 4 GiB, the size field included
    if (package.size() > 0xFFFFFFFFu - kSegmentSize) return crypto_status::too_large;
    // Sealing overwrites salts and verifiers, so it works on a copy and `like` stays as the caller
    // gave it.
    encryption_info info = like;
    std::string stream;
    const crypto_status status = info.kind == encryption_kind::agile
                                     ? seal_agile(package, password, info, stream)
                                     : seal_standard(package, password, info, stream);
    if (status != crypto_status::ok) return status;
    file =
        cfb::write_compound_file({data_spaces(),
                                  {u"EncryptionInfo", false, serialize_encryption_info(info), {}},
                                  {u"EncryptedPackage", false, std::move(stream), {}}});
    return crypto_status::ok;
}

uint64_t encrypting_bytes(uint64_t package_size) {
    // the stream is the package padded to a segment, after its size; the compound file is the
    // stream in whole sectors, its FAT (4 bytes a 512-byte sector, built apart, then written
    // in) and the small streams, all well within a sixteenth and 128 KiB
    const uint64_t stream = package_size + kSegmentSize + kSizeField;
    return 2 * stream + stream / 16 + (uint64_t{128} << 10);
}

}  // namespace tavrel::crypto
