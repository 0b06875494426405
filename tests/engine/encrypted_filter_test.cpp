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
#include "platform/memory_budget.h"
#include "temp_dir.h"
#include "workbook/workbook.h"
#include "workbook_builder.h"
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

// An encrypted workbook with a part of 1 MiB that does not compress, so that what its copy holds
// in memory is far beyond the save's fixed costs.
std::string encrypted_workbook(const std::string& password) {
    std::string noise(size_t{1} << 20, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    book_description book;
    book.sheets.push_back({"Data", row_xml(1, inline_cell("A1", "text")), "", ""});
    book.extra_parts.push_back({"xl/media/noise.bin", noise});
    const std::string plain = build_workbook(book);
    crypto::encryption_info info;
    info.kind = crypto::encryption_kind::agile;
    // AES-128 in CBC, as the defaults have it, with SHA-256
    info.key_data.hash = crypto::hash_algorithm::sha256;
    info.key_data.hash_size = 32;
    info.key_data.salt.assign(16, 0);
    info.password = info.key_data;
    info.spin_count = 10;
    std::string file;
    EXPECT_EQ(crypto::encrypt_package(as_bytes(plain), as_bytes(password), info, file),
              crypto::crypto_status::ok);
    return file;
}

// The plain package of an encrypted copy, its encrypted stream and the compound file are all in
// memory at once: they are charged to the call's share of the budget before they are made, and
// a copy that does not fit in what is left is refused, with nothing written.
TEST(encrypted_filter, an_encrypted_copy_is_charged_to_the_budget_before_it_is_made) {
    const std::string password = "secret";
    temp_dir dir;
    write_file(dir / "book.xlsx", encrypted_workbook(password));
    const auto open = [&](workbook::Workbook& wb) {
        ASSERT_TRUE(workbook::OpenWorkbook((dir / "book.xlsx").string(), wb, as_bytes(password)));
    };
    uint64_t copy_size = 0;
    {
        workbook::Workbook wb;
        open(wb);
        ASSERT_TRUE(workbook::SaveWorkbookAs(wb, (dir / "whole.xlsx").string()));
        copy_size = fs::file_size(dir / "whole.xlsx");
        ASSERT_GT(copy_size, uint64_t{1} << 20);
    }
    struct room_case {
        const char* name;
        uint64_t room;  // what is left of the budget when the call saves
        bool saved;
    };
    const room_case cases[] = {
        {"nothing left", 0, false},
        {"room for the copy alone", copy_size, false},
        {"room for the copy twice", 2 * copy_size, false},
        {"room for all it holds", 8 * copy_size + (uint64_t{1} << 20), true},
    };
    const uint64_t budget = platform::uncompressed_budget();
    for (const room_case& c : cases) {
        SCOPED_TRACE(c.name);
        workbook::Workbook wb;
        open(wb);
        ASSERT_TRUE(wb.charge(budget - wb.charged() - c.room));
        const fs::path output = dir / "copy.xlsx";
        if (c.saved) {
            EXPECT_TRUE(workbook::SaveWorkbookAs(wb, output.string()));
            EXPECT_EQ(fs::file_size(output), copy_size);
            fs::remove(output);
        } else {
            EXPECT_THROW(workbook::SaveWorkbookAs(wb, output.string()), std::bad_alloc);
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

// The bound the save charges covers what the encryptor makes, at every size.
TEST(encrypted_filter, the_charge_for_encrypting_covers_the_stream_and_the_file) {
    std::string plain = encrypted_workbook("x");
    const crypto::decrypted_package source = decrypt(plain, "x");
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{100'000}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string package(size, 'p');
        std::string file;
        ASSERT_EQ(crypto::encrypt_package(as_bytes(package), as_bytes("x"), source.info, file),
                  crypto::crypto_status::ok);
        // the stream is no larger than the file that holds it
        EXPECT_GE(crypto::encrypting_bytes(size), 2 * uint64_t{file.size()});
    }
}

}  // namespace
}  // namespace tavrel::testing
