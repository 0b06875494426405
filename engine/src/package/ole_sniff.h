// Recognises the OLE compound files that people save or rename as .xlsx: a legacy binary
// workbook (.xls) and an Office document encrypted with a password, which Excel stores as a
// compound file holding the encrypted package. Only the directory is read.
#pragma once

#include <cstdint>
#include <span>

namespace tavrel::workbook {

enum class compound_kind {
    not_compound,        // no compound-file signature
    legacy_workbook,     // holds a "Workbook" or "Book" stream
    password_protected,  // holds "EncryptionInfo" or "EncryptedPackage"
    other,               // a compound file of something else, or one whose directory is broken
};

compound_kind classify_compound_file(std::span<const uint8_t> file);

}  // namespace tavrel::workbook
