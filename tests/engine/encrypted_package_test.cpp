// Encrypted packages: the corpus's encrypted workbooks (Excel, LibreOffice, Numbers and other
// writers; agile with AES and RC2, standard with AES) open with their passwords into packages
// that read as ZIPs; what the encryptor writes opens again for every kind and algorithm it
// keeps; a wrong password, a tampered or cut stream and absurd sizes are refused, each with its
// own reason.
#include "crypto/encrypted_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cfb/compound_file.h"
#include "cfb/compound_writer.h"
#include "corpus.h"
#include "zip/zip_archive.h"

namespace tavrel::crypto {
namespace {

// Runs encrypt_package and decrypt_package against each other and against the corpus. The helpers
// agile and standard make the descriptions that tell the encryptor which algorithms to use, and
// the round trip checks that the decryptor reports them back. For the damage test, read_streams
// takes an encrypted file apart, one stream is altered, and write_streams packs the two into a
// valid container again. Packages and passwords are passed as byte views of strings that the tests
// keep alive during the call.
std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// string, which the corpus test asserts against.
std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string corpus_file(const std::string& name) {
    const auto dir = testing::corpus_dir();
    return dir.empty() ? std::string() : read_whole(dir / "files" / name);
}

TEST(encrypted_package, corpus_files_open_with_their_password_and_no_other) {
    if (testing::corpus_dir().empty()) GTEST_SKIP() << "the corpus folder is absent";
    for (const auto& [name, password] : testing::corpus_passwords()) {
        SCOPED_TRACE(name);
        const std::string bytes = corpus_file(name);
        ASSERT_FALSE(bytes.empty());
        decrypted_package out;
        // A wrong password has to be told apart from a damaged file, so the exact status matters
        // and not just the failure.
        EXPECT_EQ(decrypt_package(as_bytes(bytes), as_bytes("not the password"), 1 << 30, out),
                  crypto_status::wrong_password);
        // Entries listed with an empty password get the wrong-password check above and nothing
        // more.
        if (password.empty()) continue;
        ASSERT_EQ(decrypt_package(as_bytes(bytes), as_bytes(password), 1 << 30, out),
                  crypto_status::ok);
        EXPECT_EQ(zip::read_directory(out.package).status, zip::zip_status::ok);
    }
}

// The i * 31 term repeats after 256 bytes, and i / 97 breaks that up: byte 0 is 0 and byte 256 is
// 2. Blocks or segments decrypted in the wrong order therefore do not compare equal.
std::string sample_package(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 97);
    return bytes;
}

// An agile description with these algorithms; a low spin count keeps the test quick.
encryption_info agile(cipher_algorithm cipher, uint32_t key_bits, hash_algorithm hash,
                      chaining mode = chaining::cbc) {
    encryption_info info;
    info.kind = encryption_kind::agile;
    const uint32_t block = static_cast<uint32_t>(block_size(cipher));
    const auto hash_size = static_cast<uint32_t>(digest_size(hash));
    // Block and hash sizes are derived from the chosen algorithms so that the description agrees
    // with itself. The salt matters here for its length of 16 bytes, since the encryptor puts in a
    // fresh one.
    info.key_data = {cipher, mode, hash, key_bits, block, hash_size, std::vector<uint8_t>(16)};
    // The package data and the key made from the password use the same algorithms, so one call
    // covers a cipher in both roles.
    info.password = info.key_data;
    info.spin_count = 10;
    return info;
}

encryption_info standard(uint32_t key_bits) {
    encryption_info info;
    info.kind = encryption_kind::standard;
    info.major = 4;
    info.minor = 2;
    info.flags = info.header_flags = 0x24;
    // alg_id has to agree with key_bits: 128 gives 0x660E and 192 gives 0x660F. Whatever else is
    // passed gets the 256-bit identifier, so callers should keep to these three sizes.
    info.alg_id = key_bits == 128 ? 0x660E : key_bits == 192 ? 0x660F : 0x6610;
    info.alg_id_hash = 0x8004;
    info.provider_type = 0x18;
    info.csp_name = u"Microsoft Enhanced RSA and AES Cryptographic Provider";
    info.password = {cipher_algorithm::aes,   chaining::ecb, hash_algorithm::sha1, key_bits, 16, 20,
                     std::vector<uint8_t>(16)};
    // The standard kind has a fixed count of 50,000 and no field to store it in, so the round
    // trip's comparison of spin counts needs exactly this value.
    info.spin_count = 50'000;
    return info;
}

// Salts are compared by length alone, because the encryptor makes new ones for each file.
void expect_same_algorithms(const key_parameters& a, const key_parameters& b) {
    EXPECT_EQ(a.cipher, b.cipher);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.key_bits, b.key_bits);
    EXPECT_EQ(a.salt.size(), b.salt.size());
}

TEST(encrypted_package, what_it_encrypts_opens_again_alike) {
    struct shape {
        const char* what;
        encryption_info info;
    };
    // Among the agile shapes, 3DES with RIPEMD-160 is the one whose key is longer than its digest,
    // 24 bytes against 20, so the derived key has to be extended. DES, 3DES and RC2 also bring
    // 8-byte blocks where AES has 16.
    const std::vector<shape> shapes = {
        {"agile AES-128 SHA-1", agile(cipher_algorithm::aes, 128, hash_algorithm::sha1)},
        {"agile AES-192 SHA-256", agile(cipher_algorithm::aes, 192, hash_algorithm::sha256)},
        {"agile AES-256 SHA-384", agile(cipher_algorithm::aes, 256, hash_algorithm::sha384)},
        {"agile AES-256 SHA-512", agile(cipher_algorithm::aes, 256, hash_algorithm::sha512)},
        {"agile AES-128 CFB",
         agile(cipher_algorithm::aes, 128, hash_algorithm::sha512, chaining::cfb8)},
        {"agile RC2-128 SHA-1", agile(cipher_algorithm::rc2, 128, hash_algorithm::sha1)},
        {"agile DES MD5", agile(cipher_algorithm::des, 64, hash_algorithm::md5)},
        {"agile 3DES RIPEMD-160", agile(cipher_algorithm::des3, 192, hash_algorithm::ripemd160)},
        {"agile 3DES-112 MD4", agile(cipher_algorithm::des3_112, 128, hash_algorithm::md4)},
        {"standard AES-128", standard(128)},
        {"standard AES-256", standard(256)},
    };
    const std::string password = "p\xC3\xA4ss w\xE5\xAF\x86";  // not ASCII: UTF-16 matters
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.what);
        // Agile encryption works in segments of 4096 bytes. The sizes give no segment, one nearly
        // empty, one exactly full, and two full with 1815 bytes left over; 1815 is a multiple of
        // neither 8 nor 16, so the last block needs padding.
        for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{10007}}) {
            const std::string package = sample_package(size);
            std::string file, again;
            ASSERT_EQ(encrypt_package(as_bytes(package), as_bytes(password), s.info, file),
                      crypto_status::ok);
            ASSERT_EQ(encrypt_package(as_bytes(package), as_bytes(password), s.info, again),
                      crypto_status::ok);
            EXPECT_NE(file, again);  // fresh salts and keys each time
            decrypted_package out;
            ASSERT_EQ(decrypt_package(as_bytes(file), as_bytes(password), 1 << 20, out),
                      crypto_status::ok);
            // Comparing the whole package also proves that the padding is cut off again at the
            // declared size.
            EXPECT_EQ(std::string(out.package.begin(), out.package.end()), package);
            EXPECT_EQ(out.info.kind, s.info.kind);
            EXPECT_EQ(out.info.spin_count, s.info.spin_count);
            expect_same_algorithms(out.info.password, s.info.password);
            // A standard description fills in the password parameters alone, so there is no
            // key_data to compare.
            if (s.info.kind == encryption_kind::agile) {
                expect_same_algorithms(out.info.key_data, s.info.key_data);
                EXPECT_NE(out.info.key_data.salt, s.info.key_data.salt);
            }
            EXPECT_EQ(decrypt_package(as_bytes(file), as_bytes("other"), 1 << 20, out),
                      crypto_status::wrong_password);
        }
    }
}

// The two streams of a compound file, and a compound file made of them again.
struct streams {
    std::string info, package;
};

// Damage is done to the streams and not to the finished file, so the container stays well formed
// and the refusal comes from the decryption instead of the compound-file reader.
streams read_streams(const std::string& file) {
    cfb::compound_file compound;
    streams out;
    EXPECT_EQ(compound.open(as_bytes(file)), cfb::cfb_status::ok);
    compound.read_stream(u"EncryptionInfo", out.info, 1 << 30);
    compound.read_stream(u"EncryptedPackage", out.package, 1 << 30);
    return out;
}

std::string write_streams(const streams& s) {
    return cfb::write_compound_file(
        {{u"EncryptionInfo", false, s.info, {}}, {u"EncryptedPackage", false, s.package, {}}});
}

// Writes the eight-byte little-endian size that opens the package stream, leaving the encrypted
// bytes as they are. A size of 1 << 40 sets byte 5 to 1 and the other seven to 0. The stream must
// hold at least eight bytes.
void set_declared_size(std::string& package_stream, uint64_t size) {
    for (size_t i = 0; i < 8; ++i) package_stream[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

TEST(encrypted_package, damaged_or_tampered_files_are_refused_with_their_reason) {
    const std::string package = sample_package(10000);
    const std::string password = "password";
    std::string file;
    ASSERT_EQ(encrypt_package(as_bytes(package), as_bytes(password),
                              agile(cipher_algorithm::aes, 256, hash_algorithm::sha512), file),
              crypto_status::ok);
    const streams good = read_streams(file);
    encryption_info info;
    // The parsed description is the starting point for the cases that change a single field and
    // serialize it again.
    ASSERT_EQ(parse_encryption_info(as_bytes(good.info), info), info_status::ok);

    struct damage {
        const char* what;
        std::function<void(streams&)> apply;
        crypto_status expected;
    };
    const auto with_info = [&](std::function<void(encryption_info&)> change) {
        // `change` is captured by value because the parameter is gone when the case runs, while
        // `info` is captured by reference and must outlive the cases. Working on a copy keeps one
        // case's change out of the next.
        return [&info, change](streams& s) {
            encryption_info changed = info;
            change(changed);
            s.info = serialize_encryption_info(changed);
        };
    };
    // The size 10000 is 0x2710, so flipping 0x10 in its low byte gives 0x2700, or 9984: that still
    // fits the stream, and the HMAC, which covers the size field too, is what notices. A changed
    // verifier looks just like a wrong password. Declaring the whole stream's length asks for
    // eight bytes more than follow the size field. The size of 1 << 40 is both over the budget and
    // past the stream's end, and the budget is the reason expected.
    const std::vector<damage> cases = {
        {"a byte of the package changed", [](streams& s) { s.package[5000] ^= 1; },
         crypto_status::tampered},
        {"the size field made smaller", [](streams& s) { s.package[0] ^= 0x10; },
         crypto_status::tampered},
        {"the HMAC changed", with_info([](encryption_info& i) { i.encrypted_hmac_value[3] ^= 1; }),
         crypto_status::tampered},
        {"the verifier changed",
         with_info([](encryption_info& i) { i.encrypted_verifier_hash[0] ^= 1; }),
         crypto_status::wrong_password},
        {"the package cut short", [](streams& s) { s.package.resize(6000); },
         crypto_status::damaged},
        {"a size past the stream's end",
         [](streams& s) { set_declared_size(s.package, s.package.size()); },
         crypto_status::damaged},
        {"a size past the budget", [](streams& s) { set_declared_size(s.package, 1ull << 40); },
         crypto_status::too_large},
        {"no size at all", [](streams& s) { s.package.resize(5); }, crypto_status::damaged},
        {"a description that is not XML", [](streams& s) { s.info.resize(40); },
         crypto_status::damaged},
        {"a key size the cipher does not take",
         with_info([](encryption_info& i) { i.key_data.key_bits = 100; }),
         crypto_status::unsupported},
        {"an unknown version", [](streams& s) { s.info[0] = 9; }, crypto_status::unsupported},
        {"no package stream", [](streams& s) { s.package.clear(); }, crypto_status::damaged},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        streams s = good;
        d.apply(s);
        // An emptied package stands for a missing stream, so the container is then written with
        // the description alone; write_streams would add a stream of zero length.
        std::string damaged =
            s.package.empty() ? cfb::write_compound_file({{u"EncryptionInfo", false, s.info, {}}})
                              : write_streams(s);
        decrypted_package out;
        EXPECT_EQ(decrypt_package(as_bytes(damaged), as_bytes(password), 1 << 30, out), d.expected);
        // A refusal must not hand out part of the package, even when the fault shows up after
        // decryption has begun.
        EXPECT_TRUE(out.package.empty());
    }

    // the stream and the package must fit in the budget together
    decrypted_package out;
    // Tests the limit from both sides: one byte less than the sum is refused and the exact sum is
    // accepted. The stream's eight-byte size field counts too, so the sum is at least 10008 +
    // 10000 bytes.
    const uint64_t both = good.package.size() + package.size();
    EXPECT_EQ(decrypt_package(as_bytes(file), as_bytes(password), both - 1, out),
              crypto_status::too_large);
    EXPECT_EQ(decrypt_package(as_bytes(file), as_bytes(password), both, out), crypto_status::ok);
}

}  // namespace
}  // namespace tavrel::crypto
