// Writing the filtered copy: the parts the call modelled come from their models, every other
// part is copied as its compressed bytes, unchanged.
#include <algorithm>
#include <deque>
#include <new>

#include "ascii.h"
#include "crypto/encrypted_package.h"
#include "platform/file_io.h"
#include "workbook/workbook.h"
#include "xml/xml_declaration.h"

namespace tavrel::workbook {
namespace {

// libdeflate's level 5 writes sheets and string tables about 2.5% larger than its level 6 and
// a third faster; the output stays within a few percent of what zlib's default level makes.
constexpr int kCompressionLevel = 5;
// The shared-string items this call added are each the same run properties around a text. On
// such bytes libdeflate's level 4 (greedy) writes less than its level 5 (lazy), and faster: at
// 1M rows of the bench, 0.88 of the size in 0.8 of the instructions. (On source items level 4
// writes 2.5% more: they keep level 5.)
constexpr int kAddedItemsLevel = 4;
// A rewritten worksheet is written and compressed in stretches of about this many source bytes:
// enough for each to compress as well as the whole, few enough to keep every core busy.
constexpr size_t kSheetStretchBytes = size_t{4} << 20;

// The plain package of a copy that is saved encrypted: it stays in memory, each growth charged
// to the call's share of the budget before it is made. A growth the budget refuses fails the
// write and is remembered.
struct memory_sink final : platform::byte_sink {
    explicit memory_sink(package& owner) : pkg(owner) {}
    package& pkg;
    std::string bytes;
    bool over_budget = false;
    bool write(const void* data, size_t size) override {
        if (size > bytes.capacity() - bytes.size()) {
            const size_t needed = bytes.size() + size;
            const size_t grown = std::max(needed, bytes.capacity() * 2);
            if (needed < size || !pkg.charge(grown - bytes.capacity())) {
                over_budget = true;
                return false;
            }
            bytes.reserve(grown);
        }
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
};

constexpr const char* kEmptyStyleSheet =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";

constexpr const char* kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Gives a created styles part a content type, unless a Default for its extension or an
// Override already does.
void register_created_styles(xml_part& content_types, std::string_view part_name) {
    if (!content_types.intact()) return;
    std::string name(1, '/');
    name += part_name;
    const std::string_view extension = part_name.substr(part_name.rfind('.') + 1);
    for (pugi::xml_node n = content_types.root().first_child(); n; n = n.next_sibling()) {
        if ((is_element(n, vocabulary::content_types, "Default") &&
             text::equal_ascii_nocase(n.attribute("Extension").value(), extension)) ||
            (is_element(n, vocabulary::content_types, "Override") &&
             part_name_key(n.attribute("PartName").value()) == part_name_key(name))) {
            return;
        }
    }
    const std::string root_name = content_types.root().name();
    const size_t colon = root_name.find(':');
    const std::string prefix = colon == std::string::npos ? "" : root_name.substr(0, colon + 1);
    pugi::xml_node added = content_types.root().append_child((prefix + "Override").c_str());
    added.append_attribute("PartName").set_value(name.c_str());
    added.append_attribute("ContentType").set_value(kStylesContentType);
    content_types.mark_changed();
}

}  // namespace

bool SaveWorkbookAs(Workbook& wb, const std::string& path, std::string* why) {
    const auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (path.size() > MaxSavePathBytes) {
        return fail("the path is longer than " + std::to_string(MaxSavePathBytes) + " bytes");
    }
    // a link can lead the output's name back to the source, which is never written over
    if (platform::same_file(wb.pkg.source_path(), path)) return fail("it is the source file");

    // new bytes of the modelled parts the call changed; a part nothing changed is copied as its
    // compressed bytes, which are what it was, where a tree written back could differ in form
    std::unordered_map<const package_part*, std::string> rewritten;
    auto from_model = [&](const std::string& name, const xml_part& model) {
        const package_part* part = wb.pkg.find(name);
        if (part && model.intact() && model.changed()) rewritten[part] = model.serialize();
    };
    if (wb.creates_styles()) register_created_styles(wb.content_types, wb.styles_part_name);
    from_model(wb.workbook_part_name, wb.workbook_part);
    from_model("_rels/.rels", wb.package_rels);
    from_model(wb.workbook_rels_name, wb.workbook_rels);
    from_model(wb.styles_part_name, wb.styles);
    from_model("[Content_Types].xml", wb.content_types);
    std::deque<std::string> created;
    std::vector<std::pair<std::string, std::string_view>> added;
    // the shared strings are mostly their source items: written from views of them, uncopied;
    // the added items are written a stretch at a time while they are compressed
    SharedStringTable::streamed_items shared_strings_stream;
    std::vector<zip::output_segment> shared_strings_segments;
    const package_part* shared_strings_part = nullptr;
    if (wb.shared_strings) {
        shared_strings_stream = wb.shared_strings->stream_items();
        // the save is the table's last reader, and needs none of its indexes
        wb.shared_strings->release_lookups();
        shared_strings_part = wb.pkg.find(wb.shared_strings_part_name);
        for (std::string_view head : shared_strings_stream.head.segments()) {
            shared_strings_segments.emplace_back(head);
        }
        for (size_t k = 0; k < shared_strings_stream.added_stretches; ++k) {
            shared_strings_segments.emplace_back(
                zip::stretch_writer([table = wb.shared_strings.get(), k](std::string& out) {
                    table->write_added_stretch(k, out);
                }),
                SharedStringTable::kAddedStretchBytes);
        }
        for (std::string_view tail : shared_strings_stream.tail.segments()) {
            shared_strings_segments.emplace_back(tail);
        }
    }
    // A rewritten worksheet is written a stretch at a time while it is compressed, and the save
    // is the last reader of its source: of the inflated bytes, which go as their stretches are
    // written, and of the compressed ones, which go now.
    std::unordered_map<const package_part*, std::vector<zip::output_segment>> rewritten_sheets;
    std::deque<worksheet_part::streamed_rows> streamed_sheets;
    for (const auto& [name, sheet] : wb.worksheets) {
        // a worksheet nothing was written into stays byte for byte as it was
        if (!sheet->modified()) continue;
        package_part* part = wb.pkg.find(name);
        const worksheet_part::streamed_rows& rows =
            streamed_sheets.emplace_back(sheet->stream_rows(kSheetStretchBytes));
        std::vector<zip::output_segment>& segments = rewritten_sheets[part];
        for (std::string_view head : rows.head.segments()) segments.emplace_back(head);
        for (size_t k = 0; k < rows.stretches; ++k) {
            segments.emplace_back(
                zip::stretch_writer([sheet = sheet.get(), k, n = rows.stretches](std::string& out) {
                    sheet->write_stretch(k, n, true, out);
                }),
                kSheetStretchBytes);
        }
        if (!rows.tail.empty()) segments.emplace_back(rows.tail);
        if (part) wb.pkg.release_compressed(*part);
    }
    if (wb.creates_styles()) {
        created.push_back(std::string(kXmlDeclaration) + kEmptyStyleSheet);
        added.emplace_back(wb.styles_part_name, created.back());
    }

    // the source items keep their compressed form too: zip copies the blocks that encode them
    // (not for a table read from another encoding, whose bytes they no longer are)
    std::shared_ptr<const zip::source_blocks> shared_strings_source;
    if (wb.shared_strings && !wb.shared_strings->transcoded()) {
        shared_strings_source = wb.shared_strings_blocks;
    }

    // compressed bytes set aside during the call are read back just before an entry copies them,
    // once the rewritten sheets before it have given back theirs; when the source no longer
    // holds them, the part's inflated bytes, which every part keeps, are compressed again
    bool source_changed = false;
    const auto restore_before_write = [&wb, &source_changed](package_part& part) {
        return [&wb, &source_changed, &part] {
            if (wb.pkg.restore_compressed(part)) return zip::before_write_result::copy_source;
            source_changed = true;
            return zip::before_write_result::compress_instead;
        };
    };

    std::vector<zip::output_entry> entries;
    entries.reserve(wb.pkg.parts().size() + added.size());
    for (const auto& part : wb.pkg.parts()) {
        zip::output_entry entry;
        // the part name: the entry's own bytes, with slashes where the ZIP format wants them
        // (a reader that cannot open backslash names opens the copy); the encoding flag as the
        // entry had it, as a name in another encoding (CP437) would change under the flag
        entry.name = part->name;
        if (part->entry) entry.utf8_name = part->entry->utf8_name();
        if (wb.shared_strings && part.get() == shared_strings_part) {
            entry.segments = shared_strings_segments;
            entry.mostly_from = shared_strings_source;
            entry.added_level = kAddedItemsLevel;
            entry.before_write = restore_before_write(*part);
        } else if (auto sheet = rewritten_sheets.find(part.get());
                   sheet != rewritten_sheets.end()) {
            entry.segments = std::move(sheet->second);
        } else if (auto it = rewritten.find(part.get()); it != rewritten.end()) {
            entry.data = it->second;
        } else if (part->entry && !part->compressed_released) {
            entry.source = part->entry;
            entry.data = part->data;  // compressed instead if the source's bytes are gone
            entry.before_write = restore_before_write(*part);
        } else {
            entry.data = part->data;
        }
        entries.push_back(std::move(entry));
    }
    if (wb.shared_strings && !shared_strings_part) {
        zip::output_entry entry;
        entry.name = wb.shared_strings_part_name;
        entry.segments = shared_strings_segments;
        entries.push_back(std::move(entry));
    }
    for (const auto& [name, data] : added) {
        zip::output_entry entry;
        entry.name = name;
        entry.data = data;
        entries.push_back(std::move(entry));
    }

    zip::write_options options;
    options.level = kCompressionLevel;
    if (const crypto::encryption_info* encryption = wb.pkg.encryption()) {
        // encrypted as the source was: the plain package is made in memory, and only its
        // encryption reaches the disk, through the same replacing write as any copy
        memory_sink plain(wb.pkg);
        if (zip::write_archive(entries, plain, options) != zip::zip_status::ok) {
            if (plain.over_budget) throw std::bad_alloc();
            return fail(source_changed ? "the source workbook changed or can no longer be read"
                                       : "the package could not be made in memory");
        }
        // the encrypted stream and the compound file are held beside the plain package
        if (!wb.pkg.charge(crypto::encrypting_bytes(plain.bytes.size()))) throw std::bad_alloc();
        std::string sealed;
        const auto plain_bytes =
            std::span(reinterpret_cast<const uint8_t*>(plain.bytes.data()), plain.bytes.size());
        if (const auto status =
                crypto::encrypt_package(plain_bytes, wb.pkg.password(), *encryption, sealed);
            status != crypto::crypto_status::ok) {
            return fail(crypto::describe(status));
        }
        std::string().swap(plain.bytes);  // gone before the copy is written
        platform::replacing_file_writer file;
        if (!file.open(path) || !file.write(sealed.data(), sealed.size())) {
            return fail(platform::last_os_error());
        }
        return file.commit() || fail(platform::last_os_error());
    }
    platform::replacing_file_writer file;
    if (!file.open(path)) return fail(platform::last_os_error());
    if (zip::write_archive(entries, file, options) != zip::zip_status::ok) {
        if (source_changed) return fail("the source workbook changed or can no longer be read");
        return fail(platform::last_os_error());
    }
    return file.commit() || fail(platform::last_os_error());
}

}  // namespace tavrel::workbook
