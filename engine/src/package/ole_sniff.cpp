/*
 * Opens the bytes as a compound file and sorts them by which stream names its directory lists,
 * without reading any stream's content.
 */
#include "package/ole_sniff.h"

#include <algorithm>
#include <string_view>

#include "cfb/compound_file.h"

namespace tavrel::workbook {

compound_kind classify_compound_file(std::span<const uint8_t> file) {
    cfb::compound_file compound;
    switch (compound.open(file)) {
        case cfb::cfb_status::ok:
            break;
        case cfb::cfb_status::not_compound:
            return compound_kind::not_compound;
        // Any other failure to open ends here, so a broken directory is never searched for names.
        default:
            return compound_kind::other;
    }
    // any entry of the directory counts, wherever the tree puts it
    const auto has = [&](std::u16string_view name) {
        return std::any_of(compound.entries().begin(), compound.entries().end(),
                           [&](const cfb::directory_entry& entry) {
                               // A storage that bears one of these names does not match.
                               return entry.type == cfb::entry_type::stream &&
                                      cfb::same_name(entry.name, name);
                           });
    };
    // Tested before the workbook names, so a file with both EncryptedPackage and Workbook is
    // password_protected.
    if (has(u"EncryptionInfo") || has(u"EncryptedPackage")) {
        return compound_kind::password_protected;
    }
    if (has(u"Workbook") || has(u"Book")) return compound_kind::legacy_workbook;
    return compound_kind::other;
}

}  // namespace tavrel::workbook
