// Writing the filtered copy, one writer per part: the parts the call modelled and changed come
// from their models, every other part is copied as its compressed bytes, unchanged.
#include <algorithm>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <unordered_map>

#include "crypto/encrypted_package.h"
#include "platform/file_io.h"
#include "workbook/part_registration.h"
#include "workbook/part_types.h"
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

constexpr const char* kEmptyStyleSheet =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
constexpr const char* kSourceChanged = "the source workbook changed or can no longer be read";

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

}  // namespace

// The copy of one workbook, as the entries of its package. Each write_ step decides how its parts
// are written; copy_other_parts() copies what none of them took, and entries() lists them all in
// the source's order, then the parts the copy creates. The steps' bytes (or views of them) stay
// here until the package is written.
class copy_writer {
  public:
    explicit copy_writer(Workbook& wb) : wb_(wb), pkg_(wb.pkg_) {}

    // The content types: the parts the copy adds or moves are registered first.
    void write_content_types() {
        if (wb_.shared_strings_) {
            register_override(wb_.content_types_, wb_.shared_strings_found_.part_name,
                              kSharedStringsContentType);
        }
        if (wb_.creates_styles()) {
            register_content_type(wb_.content_types_, wb_.styles_part_name_, kStylesContentType);
        }
        write_if_changed("[Content_Types].xml", wb_.content_types_);
    }

    // The package's relationships and the workbook's, which lead to the shared strings written.
    void write_relationships() {
        if (wb_.shared_strings_) {
            relate_shared_strings(wb_.workbook_rels_, wb_.shared_strings_found_.relationship,
                                  wb_.shared_strings_found_.part_name);
        }
        write_if_changed("_rels/.rels", wb_.package_rels_);
        write_if_changed(wb_.workbook_rels_name_, wb_.workbook_rels_);
    }

    void write_workbook_part() { write_if_changed(wb_.workbook_part_name_, wb_.workbook_part_); }

    // The styles as read, or an empty style sheet where the source has none.
    void write_styles() {
        write_if_changed(wb_.styles_part_name_, wb_.styles_);
        if (wb_.creates_styles()) {
            const std::string& bytes =
                new_bytes_.emplace_back(std::string(kXmlDeclaration) + kEmptyStyleSheet);
            created_styles_.emplace();
            created_styles_->name = wb_.styles_part_name_;
            created_styles_->data = bytes;
        }
    }

    // A rewritten worksheet is written a stretch at a time while it is compressed, and the save
    // is the last reader of its source: of the inflated bytes, which go as their stretches are
    // written, and of the compressed ones, which go now. One nothing was written into stays byte
    // for byte as it was.
    void write_worksheets() {
        for (const auto& [name, sheet] : wb_.worksheets_) {
            package_part* part = pkg_.find(name);
            if (!sheet->modified() || !part) continue;
            const worksheet_part::streamed_rows& rows =
                streamed_sheets_.emplace_back(sheet->stream_rows(kSheetStretchBytes));
            std::vector<zip::output_segment> segments;
            for (std::string_view head : rows.head.segments()) segments.emplace_back(head);
            for (size_t k = 0; k < rows.stretches; ++k) {
                segments.emplace_back(zip::stretch_writer([sheet = sheet.get(), k,
                                                           n = rows.stretches](std::string& out) {
                                          sheet->write_stretch(k, n, true, out);
                                      }),
                                      kSheetStretchBytes);
            }
            if (!rows.tail.empty()) segments.emplace_back(rows.tail);
            pkg_.release_compressed(*part);
            zip::output_entry& entry = planned(*part);
            entry = {};
            entry.segments = std::move(segments);
        }
    }

    // The shared strings are mostly their source items: written from views of them, uncopied, and
    // from the blocks that encode them where zip can reuse those (not for a table read from
    // another encoding, whose bytes they no longer are); the added items are written a stretch at
    // a time while they are compressed.
    void write_shared_strings() {
        SharedStringTable* table = wb_.shared_strings_.get();
        if (!table) return;
        shared_strings_stream_ = table->stream_items();
        // the save is the table's last reader, and needs none of its indexes
        table->release_lookups();
        std::vector<zip::output_segment> segments;
        for (std::string_view head : shared_strings_stream_.head.segments()) {
            segments.emplace_back(head);
        }
        for (size_t k = 0; k < shared_strings_stream_.added_stretches; ++k) {
            segments.emplace_back(zip::stretch_writer([table, k](std::string& out) {
                                      table->write_added_stretch(k, out);
                                  }),
                                  SharedStringTable::kAddedStretchBytes);
        }
        for (std::string_view tail : shared_strings_stream_.tail.segments()) {
            segments.emplace_back(tail);
        }
        package_part* part = pkg_.find(wb_.shared_strings_part_name_);
        if (!part) {
            created_shared_strings_.emplace();
            created_shared_strings_->name = wb_.shared_strings_part_name_;
            created_shared_strings_->segments = std::move(segments);
            return;
        }
        zip::output_entry& entry = planned(*part);
        entry = {};
        entry.segments = std::move(segments);
        if (!table->transcoded()) entry.mostly_from = wb_.shared_strings_blocks_;
        entry.added_level = kAddedItemsLevel;
        pkg_.copy_when_written(*part, entry);
    }

    // Every part no step wrote, as its source's compressed bytes (read back from the source
    // file just before they are copied, when the package gave them back), or compressed again
    // from the part's inflated bytes, which every part keeps, when they are gone.
    void copy_other_parts() {
        for (const auto& part : pkg_.parts()) {
            if (planned_.contains(part.get())) continue;
            zip::output_entry& entry = planned(*part);
            entry.data = part->data;
            if (pkg_.can_copy(*part)) {
                entry.source = part->entry;
                pkg_.copy_when_written(*part, entry);
            }
        }
    }

    // The source's parts in its order, named as it stored them, then the created ones.
    std::vector<zip::output_entry> entries() {
        std::vector<zip::output_entry> entries;
        entries.reserve(pkg_.parts().size() + 2);
        for (const auto& part : pkg_.parts()) {
            zip::output_entry& entry = entries.emplace_back(std::move(planned_.at(part.get())));
            // the entry's own bytes, with slashes where the ZIP format wants them (a reader that
            // cannot open backslash names opens the copy); the encoding flag as the entry had
            // it, as a name in another encoding (CP437) would change under the flag
            entry.name = part->name;
            if (part->entry) entry.utf8_name = part->entry->utf8_name();
        }
        if (created_shared_strings_) entries.push_back(std::move(*created_shared_strings_));
        if (created_styles_) entries.push_back(std::move(*created_styles_));
        return entries;
    }

    // Whether an entry that copies source bytes found the source no longer holding them.
    bool source_changed() const { return pkg_.source_changed(); }
    // The package the copy is made from.
    package& source() { return pkg_; }

  private:
    // The entry of a source part; a later step's replaces an earlier one's, so that a part two
    // roles lead to is written as the last of them (the shared strings, then a worksheet) makes it.
    zip::output_entry& planned(const package_part& part) { return planned_[&part]; }

    // New bytes of a modelled part the call changed; a part nothing changed is copied as its
    // compressed bytes, which are what it was, where a tree written back could differ in form.
    void write_if_changed(const std::string& name, const xml_part& model) {
        const package_part* part = pkg_.find(name);
        if (!part || !model.intact() || !model.changed()) return;
        zip::output_entry& entry = planned(*part);
        entry = {};
        entry.data = new_bytes_.emplace_back(model.serialize());
    }

    Workbook& wb_;
    package& pkg_;
    std::unordered_map<const package_part*, zip::output_entry> planned_;
    std::optional<zip::output_entry> created_shared_strings_, created_styles_;
    std::deque<std::string> new_bytes_;  // what the entries' views of new bytes see
    std::deque<worksheet_part::streamed_rows> streamed_sheets_;
    SharedStringTable::streamed_items shared_strings_stream_;
};

namespace {

using failure = std::optional<std::string>;  // why a save failed; nothing: it did not

// Why the copy may not be written at `path`, or nothing.
failure refused_output(const package& pkg, const std::string& path) {
    if (path.size() > MaxSavePathBytes) {
        return "the path is longer than " + std::to_string(MaxSavePathBytes) + " bytes";
    }
    // a link can lead the output's name back to the source, which is never written over
    if (platform::same_file(pkg.source_path(), path)) return "it is the source file";
    return std::nullopt;
}

failure write_plain(std::span<const zip::output_entry> entries, const copy_writer& copy,
                    const zip::write_options& options, const std::string& path) {
    platform::replacing_file_writer file;
    if (!file.open(path)) return file.error();
    if (const zip::zip_status status = zip::write_archive(entries, file, options);
        status != zip::zip_status::ok) {
        if (copy.source_changed()) return std::string(kSourceChanged);
        // a write of the file that failed says why; else the archive could not be made
        return file.error().empty() ? std::string(zip::describe(status)) : file.error();
    }
    if (!file.commit()) return file.error();
    return std::nullopt;
}

// Encrypted as the source was: the plain package is made in memory, and only its encryption
// reaches the disk, through the same replacing write as any copy.
failure write_encrypted(std::span<const zip::output_entry> entries, const copy_writer& copy,
                        const zip::write_options& options, package& pkg, const std::string& path) {
    memory_sink plain(pkg);
    if (zip::write_archive(entries, plain, options) != zip::zip_status::ok) {
        if (plain.over_budget) throw std::bad_alloc();
        return std::string(copy.source_changed() ? kSourceChanged
                                                 : "the package could not be made in memory");
    }
    // the encrypted stream and the compound file are held beside the plain package
    if (!pkg.charge(crypto::encrypting_bytes(plain.bytes.size()))) throw std::bad_alloc();
    std::string sealed;
    const auto plain_bytes =
        std::span(reinterpret_cast<const uint8_t*>(plain.bytes.data()), plain.bytes.size());
    if (const auto status =
            crypto::encrypt_package(plain_bytes, pkg.password(), *pkg.encryption(), sealed);
        status != crypto::crypto_status::ok) {
        return crypto::describe(status);
    }
    std::string().swap(plain.bytes);  // gone before the copy is written
    platform::replacing_file_writer file;
    if (!file.open(path) || !file.write(sealed.data(), sealed.size()) || !file.commit()) {
        return file.error();
    }
    return std::nullopt;
}

}  // namespace

bool SaveWorkbookAs(Workbook& wb, const std::string& path, std::string* why) {
    copy_writer copy(wb);
    failure failed = refused_output(copy.source(), path);
    if (!failed) {
        copy.write_content_types();
        copy.write_relationships();
        copy.write_workbook_part();
        copy.write_styles();
        copy.write_worksheets();
        copy.write_shared_strings();
        copy.copy_other_parts();
        const std::vector<zip::output_entry> entries = copy.entries();
        zip::write_options options;
        options.level = kCompressionLevel;
        package& source = copy.source();
        failed = source.encryption() ? write_encrypted(entries, copy, options, source, path)
                                     : write_plain(entries, copy, options, path);
    }
    if (!failed) return true;
    if (why) *why = std::move(*failed);
    return false;
}

}  // namespace tavrel::workbook
