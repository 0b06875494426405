// exFilterEx on password-encrypted workbooks: with the password, the copy is saved encrypted as
// the source was (same kind and algorithms, fresh salts) and holds exactly the parts the filter
// of the decrypted source saves; without it, with a wrong one, or through exFilter, the call
// fails with its reason and writes nothing.
#include <gtest/gtest.h>
#include <tavrel/engine.h>

#include <filesystem>
#include <map>
#include <string>

#include "corpus.h"
#include "crypto/encrypted_package.h"
#include "temp_dir.h"
#include "zip/zip_archive.h"

namespace tavrel::testing {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct outcome {
    FilterResult result = -1;
    TavrelFailure failure{};
};

outcome filter(const fs::path& source, const fs::path& output, const char* password,
               uint32_t size = sizeof(TavrelFilterOptions)) {
    outcome out;
    const std::string path = source.string(), target = output.string();
    TavrelFilterOptions options{};
    options.size = size;
    options.path = path.c_str();
    options.column = "A";
    options.minSize = 5;
    options.outputPath = target.c_str();
    options.failure = &out.failure;
    options.password = password;
    out.result = exFilterEx(&options);
    return out;
}

// Every entry of a ZIP package by name, inflated.
std::map<std::string, std::string> parts_of(std::span<const uint8_t> package) {
    std::map<std::string, std::string> parts;
    const auto directory = zip::read_directory(package);
    EXPECT_EQ(directory.status, zip::zip_status::ok);
    for (const auto& entry : directory.entries) {
        std::string data;
        EXPECT_EQ(zip::extract(entry, data, 1 << 30), zip::zip_status::ok);
        parts[entry.name] = std::move(data);
    }
    return parts;
}

crypto::decrypted_package decrypt(const std::string& file, const std::string& password) {
    crypto::decrypted_package out;
    EXPECT_EQ(crypto::decrypt_package(as_bytes(file), as_bytes(password), 1 << 30, out),
              crypto::crypto_status::ok);
    return out;
}

void expect_same_algorithms(const crypto::key_parameters& a, const crypto::key_parameters& b) {
    EXPECT_EQ(a.cipher, b.cipher);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.key_bits, b.key_bits);
    EXPECT_NE(a.salt, b.salt);
}

TEST(encrypted_filter, copies_are_encrypted_alike_and_hold_the_plain_filter_parts) {
    if (corpus_dir().empty()) GTEST_SKIP() << "the corpus folder is absent";
    for (const auto& [name, password] : corpus_passwords()) {
        SCOPED_TRACE(name);
        if (password.empty()) continue;
        temp_dir dir;
        const std::string source = file_contents(corpus_dir() / "files" / name);
        write_file(dir / "book.xlsx", source);
        const crypto::decrypted_package plain_source = decrypt(source, password);
        write_file(dir / "plain.xlsx", {reinterpret_cast<const char*>(plain_source.package.data()),
                                        plain_source.package.size()});

        const outcome encrypted = filter(dir / "book.xlsx", dir / "out.xlsx", password.c_str());
        const outcome plain = filter(dir / "plain.xlsx", dir / "plain_out.xlsx", nullptr);
        ASSERT_EQ(encrypted.result, plain.result) << encrypted.failure.detail;
        if (plain.result != FilterOk) continue;  // a source the filter refuses either way
        const std::string copy = file_contents(dir / "out.xlsx");
        ASSERT_EQ(copy.compare(0, 4, "\xD0\xCF\x11\xE0"), 0);  // a compound file, not a ZIP
        const crypto::decrypted_package opened = decrypt(copy, password);
        EXPECT_EQ(parts_of(opened.package),
                  parts_of(as_bytes(file_contents(dir / "plain_out.xlsx"))));
        EXPECT_EQ(opened.info.kind, plain_source.info.kind);
        expect_same_algorithms(opened.info.password, plain_source.info.password);
        if (opened.info.kind == crypto::encryption_kind::agile) {
            expect_same_algorithms(opened.info.key_data, plain_source.info.key_data);
            EXPECT_EQ(opened.info.spin_count, plain_source.info.spin_count);
        }
    }
}

TEST(encrypted_filter, without_the_right_password_nothing_is_written) {
    if (corpus_dir().empty()) GTEST_SKIP() << "the corpus folder is absent";
    temp_dir dir;
    write_file(dir / "book.xlsx",
               file_contents(corpus_dir() / "files" / "xlnt__5_encrypted_agile.xlsx"));
    struct attempt {
        const char* what;
        const char* password;
        uint32_t size;
        int32_t reason;
    };
    const attempt attempts[] = {
        {"no password", nullptr, sizeof(TavrelFilterOptions), TavrelReasonPasswordProtected},
        {"an empty password", "", sizeof(TavrelFilterOptions), TavrelReasonPasswordProtected},
        {"a wrong password", "Secret", sizeof(TavrelFilterOptions), TavrelReasonWrongPassword},
        {"a caller of an earlier version", "secret",
         static_cast<uint32_t>(offsetof(TavrelFilterOptions, password)),
         TavrelReasonPasswordProtected},
    };
    for (const attempt& a : attempts) {
        SCOPED_TRACE(a.what);
        const outcome out = filter(dir / "book.xlsx", dir / "out.xlsx", a.password, a.size);
        EXPECT_EQ(out.result, FilterOpenFailed);
        EXPECT_EQ(out.failure.reason, a.reason);
        EXPECT_STREQ(out.failure.detail, "");
        EXPECT_FALSE(fs::exists(dir / "out.xlsx"));
    }
    int32_t progress = -1, total = -1;
    const std::string path = (dir / "book.xlsx").string();
    EXPECT_EQ(exFilter(path.c_str(), 0, "A", 5, &progress, &total), FilterOpenFailed);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavrel::testing
