// A string item of any bytes read both ways: the fast reader, where it reads the item, hands on
// exactly the pieces, sizes, fonts and texts the general reader does, and the one entry always
// does; neither reads outside the item's bytes (the address sanitizer watches). The first byte
// chooses the namespaces in scope and which texts are wanted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "string_pieces.h"
#include "strings/shared_strings.h"
#include "strings/string_item.h"

namespace {

using namespace tavrel;
using testing::piece_record;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    // a copy of exactly the item's bytes, so that a read past them is caught
    const auto bytes = std::make_unique<char[]>(size - 1);
    std::copy(data + 1, data + size, bytes.get());
    const std::string_view item(bytes.get(), size - 1);

    static const std::string main = workbook::kSpreadsheetNamespace;
    static const std::string declarations[] = {"", "xmlns=\"" + main + "\"",
                                               "xmlns:x=\"" + main + "\"", "xmlns=\"urn:other\""};
    xml::namespace_scope names;
    names.enter(declarations[choice % 4]);
    const bool sized_only = (choice & 4) != 0;

    piece_record fast(sized_only), entry(sized_only), general(sized_only);
    const bool fast_read = workbook::detail::read_common_pieces(item, names, fast);
    workbook::read_string_item(item, names, entry);
    workbook::detail::read_general_pieces(item, names, general);
    check(entry.seen == general.seen);
    if (fast_read) check(fast.seen == general.seen);

    // where an item ends, as the table finds it, is where the tokenizer ends it
    for (const std::string_view name : {std::string_view("si"), std::string_view("x:si")}) {
        const std::string start = "<" + std::string(name) + ">";
        if (!item.starts_with(start)) continue;
        const size_t end = workbook::detail::common_item_end(item, start.size(), name);
        if (end == 0) continue;
        xml::scanner s(item);
        const xml::token root = s.next();
        check(root.kind == xml::token_kind::start_tag && xml::skip_element(s, root) &&
              s.position() == end);
    }
    return 0;
}
