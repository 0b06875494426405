/*
 * Maps the engine's algorithm enums onto nettle's hashes, HMAC, base64 and block ciphers. The hash
 * functions look up a nettle descriptor, run it in scratch contexts sized from that descriptor,
 * and return the digest in memory that is wiped on release. A block_cipher needs a successful
 * set_key first, which expands the key into one schedule per direction. After that, run picks the
 * schedule and block function for the direction and mode and works in place. It leaves the object
 * unchanged, so each call starts afresh from the iv it is given.
 */
#include "crypto/primitives.h"

#include <nettle/aes.h>
#include <nettle/arctwo.h>
#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/cfb.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/md2.h>
#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/nettle-meta.h>
#include <nettle/ripemd160.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavrel::crypto {
namespace {

const nettle_hash& descriptor(hash_algorithm algorithm) {
    switch (algorithm) {
        case hash_algorithm::sha1:
            return nettle_sha1;
        case hash_algorithm::sha256:
            return nettle_sha256;
        case hash_algorithm::sha384:
            return nettle_sha384;
        case hash_algorithm::sha512:
            return nettle_sha512;
        case hash_algorithm::md5:
            return nettle_md5;
        case hash_algorithm::md4:
            return nettle_md4;
        case hash_algorithm::md2:
            return nettle_md2;
        case hash_algorithm::ripemd160:
            return nettle_ripemd160;
    }
    // Reached only by a value outside the enumerators; with no default in the switch, a compiler
    // can warn when a new algorithm is left out.
    return nettle_sha1;
}

// A hash context of the size the descriptor asks, aligned for any member, wiped when done.
struct hash_context {
    // Rounds up to whole units: if max_align_t takes 16 bytes, a context of 100 bytes gets (100 +
    // 15) / 16 = 7 units, or 112 bytes.
    explicit hash_context(const nettle_hash& hash)
        : words((hash.context_size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {}
    // The vector uses the ordinary allocator, which does not wipe, so the contents are cleared
    // here, before the member itself is destroyed.
    ~hash_context() { wipe(words.data(), words.size() * sizeof(std::max_align_t)); }
    void* get() { return words.data(); }
    std::vector<std::max_align_t> words;
};

}  // namespace

size_t digest_size(hash_algorithm algorithm) {
    return descriptor(algorithm).digest_size;
}

size_t block_size(cipher_algorithm algorithm) {
    // RC2, DES and both triple-DES forms work on 8-byte blocks.
    return algorithm == cipher_algorithm::aes ? 16 : 8;
}

// Sizes count the key as stored, parity bits included, so DES is 64 bits rather than 56. RC2 takes
// whole bytes only, from 5 to 16.
bool key_bits_supported(cipher_algorithm algorithm, uint32_t bits) {
    switch (algorithm) {
        case cipher_algorithm::aes:
            return bits == 128 || bits == 192 || bits == 256;
        case cipher_algorithm::rc2:
            return bits >= 40 && bits <= 128 && bits % 8 == 0;
        case cipher_algorithm::des:
            return bits == 64;
        case cipher_algorithm::des3:
            return bits == 192;
        case cipher_algorithm::des3_112:
            return bits == 128;
    }
    return false;
}

secret_bytes hash(hash_algorithm algorithm,
                  std::initializer_list<std::span<const uint8_t>> pieces) {
    const nettle_hash& h = descriptor(algorithm);
    hash_context context(h);
    h.init(context.get());
    // No separator goes between pieces, so "ab" then "c" gives the same digest as "abc".
    for (auto piece : pieces) h.update(context.get(), piece.size(), piece.data());
    secret_bytes digest(h.digest_size);
    h.digest(context.get(), digest.size(), digest.data());
    return digest;
}

secret_bytes hmac(hash_algorithm algorithm, std::span<const uint8_t> key,
                  std::span<const uint8_t> data) {
    const nettle_hash& h = descriptor(algorithm);
    // The outer and inner contexts keep the hash state after the padded key, while state starts as
    // a copy of inner and takes in the data.
    hash_context outer(h), inner(h), state(h);
    hmac_set_key(outer.get(), inner.get(), state.get(), &h, key.size(), key.data());
    hmac_update(state.get(), &h, data.size(), data.data());
    secret_bytes digest(h.digest_size);
    hmac_digest(outer.get(), inner.get(), state.get(), &h, digest.size(), digest.data());
    return digest;
}

bool base64_decode(std::string_view text, std::vector<uint8_t>& out) {
    base64_decode_ctx context;
    base64_decode_init(&context);
    // An upper bound, cut to the true length below: "AQ==" reserves (4 + 1) * 6 / 8 = 3 bytes and
    // keeps 1.
    out.resize(BASE64_DECODE_LENGTH(text.size()));
    size_t length = out.size();
    // The final step refuses text that stops inside a group, such as "AQ" without its padding. On
    // failure the output is emptied, so no partly decoded bytes remain.
    const bool ok = base64_decode_update(&context, &length, out.data(), text.size(), text.data()) &&
                    base64_decode_final(&context);
    out.resize(ok ? length : 0);
    return ok;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
    // The length includes padding: a 16-byte salt becomes 24 characters.
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(), bytes.data());
    return text;
}

// Defined here so that the header needs no nettle types. The algorithm and, for AES, key_size in
// bytes tell which union member is in use; reading another would misinterpret the schedule.
struct block_cipher::state {
    cipher_algorithm algorithm = cipher_algorithm::aes;
    size_t key_size = 0;
    union {
        aes128_ctx aes128;
        aes192_ctx aes192;
        aes256_ctx aes256;
        arctwo_ctx rc2;
        des_ctx des;
        des3_ctx des3;
    } encrypting{}, decrypting{};

    // Wiping each whole union covers whichever member was in use.
    ~state() {
        wipe(&encrypting, sizeof encrypting);
        wipe(&decrypting, sizeof decrypting);
    }

    // The block function of one direction, as nettle's modes call it.
    nettle_cipher_func* function(bool encrypt) const {
        switch (algorithm) {
            case cipher_algorithm::aes:
                if (key_size == 16) return encrypt ? aes128_encrypt_fn : aes128_decrypt_fn;
                if (key_size == 24) return encrypt ? aes192_encrypt_fn : aes192_decrypt_fn;
                // set_key admits only 16, 24 or 32 bytes for AES, so this is the 32-byte case.
                return encrypt ? aes256_encrypt_fn : aes256_decrypt_fn;
            case cipher_algorithm::rc2:
                return encrypt ? rc2_encrypt_fn : rc2_decrypt_fn;
            case cipher_algorithm::des:
                return encrypt ? des_encrypt_fn : des_decrypt_fn;
            case cipher_algorithm::des3:
            case cipher_algorithm::des3_112:
                return encrypt ? des3_encrypt_fn : des3_decrypt_fn;
        }
        return nullptr;
    }

    // nettle's modes pass the context as a const void pointer. Calling a typed function through a
    // cast function pointer would be undefined behaviour, so each wrapper casts the argument
    // instead.
    static void aes128_encrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        aes128_encrypt(static_cast<const aes128_ctx*>(c), n, d, s);
    }
    static void aes128_decrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        aes128_decrypt(static_cast<const aes128_ctx*>(c), n, d, s);
    }
    static void aes192_encrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        aes192_encrypt(static_cast<const aes192_ctx*>(c), n, d, s);
    }
    static void aes192_decrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        aes192_decrypt(static_cast<const aes192_ctx*>(c), n, d, s);
    }
    static void aes256_encrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        aes256_encrypt(static_cast<const aes256_ctx*>(c), n, d, s);
    }
    static void aes256_decrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        aes256_decrypt(static_cast<const aes256_ctx*>(c), n, d, s);
    }
    // nettle's RC2 takes its context as writable, though it does not write it
    static void rc2_encrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        arctwo_encrypt(const_cast<arctwo_ctx*>(static_cast<const arctwo_ctx*>(c)), n, d, s);
    }
    static void rc2_decrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        arctwo_decrypt(const_cast<arctwo_ctx*>(static_cast<const arctwo_ctx*>(c)), n, d, s);
    }
    static void des_encrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        des_encrypt(static_cast<const des_ctx*>(c), n, d, s);
    }
    static void des_decrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        des_decrypt(static_cast<const des_ctx*>(c), n, d, s);
    }
    static void des3_encrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        des3_encrypt(static_cast<const des3_ctx*>(c), n, d, s);
    }
    static void des3_decrypt_fn(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
        des3_decrypt(static_cast<const des3_ctx*>(c), n, d, s);
    }
};

block_cipher::block_cipher() : state_(std::make_unique<state>()) {}
// Defaulted here, where state is complete, because unique_ptr cannot delete an incomplete type.
block_cipher::~block_cipher() = default;

bool block_cipher::set_key(cipher_algorithm algorithm, std::span<const uint8_t> key) {
    // Refusing before any change leaves an earlier key usable. An empty key counts as 0 bits,
    // which no cipher takes.
    if (!key_bits_supported(algorithm, static_cast<uint32_t>(key.size() * 8))) return false;
    state_->algorithm = algorithm;
    state_->key_size = key.size();
    auto& e = state_->encrypting;
    auto& d = state_->decrypting;
    switch (algorithm) {
        case cipher_algorithm::aes:
            if (key.size() == 16) {
                // AES decrypts with a different schedule from the one it encrypts with, so both
                // are built.
                aes128_set_encrypt_key(&e.aes128, key.data());
                aes128_set_decrypt_key(&d.aes128, key.data());
            } else if (key.size() == 24) {
                aes192_set_encrypt_key(&e.aes192, key.data());
                aes192_set_decrypt_key(&d.aes192, key.data());
            } else {
                aes256_set_encrypt_key(&e.aes256, key.data());
                aes256_set_decrypt_key(&d.aes256, key.data());
            }
            return true;
        case cipher_algorithm::rc2:
            // the effective key length is the key's own, as Office uses RC2
            arctwo_set_key_ekb(&e.rc2, key.size(), key.data(),
                               static_cast<unsigned>(key.size() * 8));
            // RC2 uses one schedule both ways; the copy lets run choose by direction without a
            // special case. The DES branches do the same.
            d.rc2 = e.rc2;
            return true;
        case cipher_algorithm::des:
            des_set_key(&e.des, key.data());  // a weak key is used as it is: the file chose it
            d.des = e.des;
            return true;
        case cipher_algorithm::des3:
            des3_set_key(&e.des3, key.data());
            d.des3 = e.des3;
            return true;
        case cipher_algorithm::des3_112: {
            // two keys: the third is the first again
            secret_bytes three(key.begin(), key.end());
            // The 16 bytes grow to 24, with bytes 0 to 7 repeated at the end. The temporary is
            // secret_bytes, so it is wiped on leaving the block.
            three.insert(three.end(), key.begin(), key.begin() + 8);
            des3_set_key(&e.des3, three.data());
            d.des3 = e.des3;
            return true;
        }
    }
    return false;
}

void block_cipher::run(bool encrypt, chaining mode, std::span<const uint8_t> iv,
                       std::span<uint8_t> data) const {
    const size_t block = block_size(state_->algorithm);
    // nettle overwrites the chaining block as it goes, so it gets a copy and the caller's iv stays
    // intact.
    secret_bytes chain(iv.begin(), iv.end());
    // Forces exactly one block: a 16-byte iv for an 8-byte cipher keeps its first 8 bytes, and a
    // short or empty one is filled with zeros.
    chain.resize(block);
    // A union shares its address with its members, so this pointer suits whichever context the
    // block function expects.
    const auto* context = encrypt ? &state_->encrypting : &state_->decrypting;
    switch (mode) {
        case chaining::cbc:
            (encrypt ? cbc_encrypt : cbc_decrypt)(context, state_->function(encrypt), block,
                                                  chain.data(), data.size(), data.data(),
                                                  data.data());
            break;
        case chaining::cfb8:
            // CFB runs the block cipher forwards in both directions
            (encrypt ? cfb8_encrypt : cfb8_decrypt)(&state_->encrypting, state_->function(true),
                                                    block, chain.data(), data.size(), data.data(),
                                                    data.data());
            break;
        case chaining::ecb:
            // Blocks are independent here, so the whole span goes to the block function in one
            // call and chain is unused.
            state_->function(encrypt)(context, data.size(), data.data(), data.data());
            break;
    }
}

}  // namespace tavrel::crypto
