// Decryption on raw bytes: a compound file opened with a fixed password under a budget. Whatever
// the bytes, the call ends with a reason; a package that opens is encrypted again alike and must
// open again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "crypto/encrypted_package.h"

namespace {

using namespace tavrel::crypto;

constexpr uint64_t kBudget = uint64_t{16} << 20;
constexpr std::string_view kPassword = "password";

void check(bool condition) {
    if (!condition) std::abort();
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decrypted_package opened;
    if (decrypt_package({data, size}, bytes_of(kPassword), kBudget, opened) != crypto_status::ok) {
        check(opened.package.empty());
        return 0;
    }
    // a high spin count makes each run slow, not wrong: the round trip is checked on cheap ones
    if (opened.info.spin_count > 1000) return 0;
    std::string again;
    check(encrypt_package(opened.package, bytes_of(kPassword), opened.info, again) ==
          crypto_status::ok);
    decrypted_package reopened;
    check(decrypt_package(bytes_of(again), bytes_of(kPassword), kBudget, reopened) ==
              crypto_status::ok &&
          reopened.package == opened.package);
    return 0;
}
