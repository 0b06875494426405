// The character encoding of a package part. Parts are UTF-8 or UTF-16 as the package format
// asks; a few single-byte encodings that some writers declare are read too. Everything past this
// point works on UTF-8 only, so a part in another encoding is turned into UTF-8 once, when read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::xml {

enum class encoding_status {
    utf8,        // the bytes are UTF-8 already (or ASCII under another name): use them as they are
    transcoded,  // `text` holds the document in UTF-8, without its byte-order mark and declaration
    unreadable,  // an encoding this reader does not know, or bytes not valid in the one declared
};

struct utf8_document {
    encoding_status status = encoding_status::utf8;
    std::string text;
};

// Reads the encoding from the byte-order mark, the layout of the first characters and the
// declaration, the way an XML processor does: UTF-16 in either byte order (with or without a
// mark), UTF-8, US-ASCII, ISO-8859-1 and windows-1252. UTF-32 and every other encoding are
// unreadable.
utf8_document to_utf8(std::string_view bytes);

// The document as UTF-8: the bytes themselves, or their transcoded form, which is moved into
// `storage`; nothing when the encoding cannot be read.
std::optional<std::string_view> utf8_view(std::string_view bytes, std::string& storage);

}  // namespace tavrel::xml
