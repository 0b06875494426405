// The EncryptionInfo stream of a password-encrypted Office package: which kind of encryption
// (agile or standard), its algorithms, salts and the encrypted verifier and keys, as read from
// the stream and as written back. Holds nothing secret: every key in it is encrypted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crypto/primitives.h"

namespace tavrel::crypto {

enum class encryption_kind { agile, standard };

// One set of algorithms and a salt: the agile key data, or its password key encryptor.
struct key_parameters {
    cipher_algorithm cipher = cipher_algorithm::aes;
    chaining mode = chaining::cbc;
    hash_algorithm hash = hash_algorithm::sha1;
    uint32_t key_bits = 128;
    uint32_t block_size = 16;
    uint32_t hash_size = 20;
    std::vector<uint8_t> salt;
};

struct encryption_info {
    encryption_kind kind = encryption_kind::agile;
    uint16_t major = 4, minor = 4;

    // agile
    key_parameters key_data;
    std::vector<uint8_t> encrypted_hmac_key, encrypted_hmac_value;
    key_parameters password;
    uint32_t spin_count = 100000;
    std::vector<uint8_t> encrypted_verifier_input, encrypted_verifier_hash, encrypted_key_value;

    // standard (the salt, algorithms and key size are in `password`)
    uint32_t flags = 0, header_flags = 0, alg_id = 0, alg_id_hash = 0, provider_type = 0;
    std::u16string csp_name;
    std::vector<uint8_t> verifier, verifier_hash;  // both encrypted
    uint32_t verifier_hash_size = 20;
};

enum class info_status {
    ok,
    unsupported,  // a version, kind or algorithm this reader does not decrypt
    malformed,    // fields that do not hold together
};

info_status parse_encryption_info(std::span<const uint8_t> stream, encryption_info& info);
std::string serialize_encryption_info(const encryption_info& info);

}  // namespace tavrel::crypto
