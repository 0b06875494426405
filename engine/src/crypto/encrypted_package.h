// A password-encrypted Office package: the compound file holding EncryptionInfo and
// EncryptedPackage, opened with a password into the plain package (a ZIP), and a plain package
// encrypted into such a file with the same kind and algorithms and fresh salts, keys and IVs.
// The decrypted bytes exist only in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crypto/encryption_info.h"
#include "crypto/secret.h"

namespace tavrel::crypto {

enum class crypto_status {
    ok,
    wrong_password,  // the password's verifier does not match
    unsupported,     // an encryption kind or algorithm that is not read
    damaged,         // the compound file or its streams do not hold together
    tampered,        // the data-integrity HMAC does not match the encrypted package
    too_large,       // the package it declares exceeds the budget
    no_randomness,   // the system gave no random bytes for new salts and keys
};

const char* describe(crypto_status status);

// What the encrypted source was encrypted with, kept so that its copy can be encrypted alike.
struct decrypted_package {
    encryption_info info;
    std::vector<uint8_t> package;  // the plain ZIP
};

// Opens `file` (a compound file) with `password` (UTF-8). Costs one key derivation whatever
// the password; the encrypted stream and the package it declares must fit in `max_bytes`
// together, which is checked before anything is decrypted.
crypto_status decrypt_package(std::span<const uint8_t> file, std::span<const uint8_t> password,
                              uint64_t max_bytes, decrypted_package& out);

// The compound file of `package` encrypted with `password` as `like` was: the same kind,
// ciphers, hashes, key sizes and spin count, with fresh salts, keys and IVs. A package of 4 GiB
// or more, which the compound file cannot hold, is too_large.
crypto_status encrypt_package(std::span<const uint8_t> package, std::span<const uint8_t> password,
                              const encryption_info& like, std::string& file);
// At least what encrypt_package() holds at once besides a package of `package_size` bytes: the
// encrypted stream and the compound file built around it, with the file's sector tables.
uint64_t encrypting_bytes(uint64_t package_size);

}  // namespace tavrel::crypto
