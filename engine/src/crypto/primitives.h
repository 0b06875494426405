// The cryptographic primitives Office encryption names, over nettle: hashes, HMAC and block
// ciphers in CBC, CFB-8 and ECB. The only module that includes nettle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.h"

namespace tavrel::crypto {

enum class hash_algorithm { sha1, sha256, sha384, sha512, md5, md4, md2, ripemd160 };
enum class cipher_algorithm { aes, rc2, des, des3, des3_112 };
enum class chaining { cbc, cfb8, ecb };

size_t digest_size(hash_algorithm algorithm);
size_t block_size(cipher_algorithm algorithm);
// Whether the cipher takes a key of `bits` bits.
bool key_bits_supported(cipher_algorithm algorithm, uint32_t bits);

// The hash of the concatenation of `pieces`.
secret_bytes hash(hash_algorithm algorithm, std::initializer_list<std::span<const uint8_t>> pieces);

// HMAC of `data` under `key`.
secret_bytes hmac(hash_algorithm algorithm, std::span<const uint8_t> key,
                  std::span<const uint8_t> data);

// Base64 as the agile description stores its salts and keys; false for malformed text.
bool base64_decode(std::string_view text, std::vector<uint8_t>& out);
std::string base64_encode(std::span<const uint8_t> bytes);

// A keyed block cipher; the key schedule is wiped with it.
class block_cipher {
  public:
    // False when the algorithm does not take a key of that size.
    bool set_key(cipher_algorithm algorithm, std::span<const uint8_t> key);
    // In place over whole blocks (`data.size()` a multiple of the block size); `iv` is one
    // block and is not changed. ECB ignores it.
    void encrypt(chaining mode, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
        run(true, mode, iv, data);
    }
    void decrypt(chaining mode, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
        run(false, mode, iv, data);
    }

    block_cipher();
    ~block_cipher();
    block_cipher(const block_cipher&) = delete;
    block_cipher& operator=(const block_cipher&) = delete;

  private:
    void run(bool encrypt, chaining mode, std::span<const uint8_t> iv,
             std::span<uint8_t> data) const;

    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace tavrel::crypto
