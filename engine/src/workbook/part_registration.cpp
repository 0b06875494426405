/*
 * Edits the parsed XML trees in place: the registering functions look through the root's children
 * for an entry that already serves the part and append one when there is none, so registering a
 * part twice adds a single entry. The public functions return at once for a tree that is not
 * intact. The tree is marked changed just where a node or an attribute was written, so a part that
 * needed nothing stays unmarked. Part names arrive without a leading slash and are compared and
 * written with one.
 */
#include "workbook/part_registration.h"

#include <cstring>
#include <string>
#include <utility>

#include "ascii.h"
#include "cells/cell_ref.h"
#include "package/package.h"
#include "workbook/part_types.h"

namespace tavrel::workbook {
namespace {

constexpr const char* kUsualSharedStringsTarget = "/xl/sharedStrings.xml";

// The prefix of a root element's name, with its colon: new children are written in the
// root's own namespace, however the source bound it.
std::string prefix_of(pugi::xml_node root) {
    // For a root named "ct:Types" the colon is at 2 and the result is "ct:"; for "Types" it is
    // empty, and the child's name is written bare.
    const std::string_view name = root.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// `key` must itself come from part_name_key, because each PartName goes through that function
// before the two are compared.
bool has_override(const xml_part& content_types, const std::string& key) {
    for (pugi::xml_node n = content_types.root().first_child(); n; n = n.next_sibling()) {
        if (is_element(n, vocabulary::content_types, "Override") &&
            part_name_key(n.attribute("PartName").value()) == key) {
            return true;
        }
    }
    return false;
}

// The extension comes without its dot and is compared without regard to ASCII case, so a Default
// for "XML" also serves "xml".
bool has_default(const xml_part& content_types, std::string_view extension) {
    for (pugi::xml_node n = content_types.root().first_child(); n; n = n.next_sibling()) {
        if (is_element(n, vocabulary::content_types, "Default") &&
            text::equal_ascii_nocase(n.attribute("Extension").value(), extension)) {
            return true;
        }
    }
    return false;
}

void append_override(xml_part& content_types, const std::string& part_name,
                     const char* content_type) {
    pugi::xml_node root = content_types.root();
    pugi::xml_node added = root.append_child((prefix_of(root) + "Override").c_str());
    added.append_attribute("PartName").set_value(part_name.c_str());
    added.append_attribute("ContentType").set_value(content_type);
    content_types.mark_changed();
}

// The number after "rId" that no relationship of the part reaches, and whether any of them is
// typed in the strict vocabulary.
std::pair<long, bool> next_id_and_vocabulary(const xml_part& rels) {
    // With the Ids "rId2", "rId7" and "custom" the highest is 7 and the new number 8. With no
    // numbered Id it stays 0, and the first one given is 1.
    long highest = 0;
    bool strict_types = false;
    for (pugi::xml_node r = rels.root().first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element) continue;
        std::string_view id = r.attribute("Id").value();
        if (id.starts_with("rId")) id.remove_prefix(3);
        int64_t number = 0;
        // An Id that is a bare number counts as well, since the prefix is removed just where it is
        // present. The upper bound keeps the number, and the one after it, within a 32-bit long.
        if (parse_decimal(id, number) && number > highest && number < 1000000000) {
            highest = static_cast<long>(number);
        }
        if (std::string_view(r.attribute("Type").value()).starts_with(kStrictPrefix)) {
            strict_types = true;
        }
    }
    return {highest + 1, strict_types};
}

}  // namespace

void register_override(xml_part& content_types, std::string_view part_name,
                       const char* content_type) {
    if (!content_types.intact()) return;
    const std::string name = "/" + std::string(part_name);
    if (!has_override(content_types, part_name_key(name))) {
        append_override(content_types, name, content_type);
    }
}

void register_content_type(xml_part& content_types, std::string_view part_name,
                           const char* content_type) {
    if (!content_types.intact()) return;
    const std::string name = "/" + std::string(part_name);
    // "xl/styles.xml" gives "xml". Without a dot rfind returns npos, which wraps to 0 when 1 is
    // added, so the whole name is taken as the extension.
    const std::string_view extension = part_name.substr(part_name.rfind('.') + 1);
    if (!has_default(content_types, extension) &&
        !has_override(content_types, part_name_key(name))) {
        append_override(content_types, name, content_type);
    }
}

void relate_shared_strings(xml_part& workbook_rels, pugi::xml_node existing,
                           std::string_view part_name) {
    if (!workbook_rels.intact()) return;
    if (existing) {
        // A table written under another name keeps the relationship it was found by, and a target
        // that is already right is not rewritten, so the tree is not marked for nothing.
        if (part_name == kUsualSharedStringsPart &&
            std::strcmp(existing.attribute("Target").value(), kUsualSharedStringsTarget) != 0) {
            existing.attribute("Target").set_value(kUsualSharedStringsTarget);
            workbook_rels.mark_changed();
        }
        return;
    }
    const auto [id, strict_types] = next_id_and_vocabulary(workbook_rels);
    pugi::xml_node root = workbook_rels.root();
    pugi::xml_node added = root.append_child((prefix_of(root) + "Relationship").c_str());
    added.append_attribute("Id").set_value(("rId" + std::to_string(id)).c_str());
    added.append_attribute("Type").set_value(strict_types ? kStrictSharedStringsType
                                                          : kSharedStringsType);
    added.append_attribute("Target").set_value(kUsualSharedStringsTarget);
    workbook_rels.mark_changed();
}

}  // namespace tavrel::workbook
