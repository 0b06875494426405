// What the copy registers for the parts it adds: the shared strings' relationship and the
// content types of created parts, on small trees, read back element by element.
#include "workbook/part_registration.h"

#include <gtest/gtest.h>

#include <string>

#include "workbook/part_types.h"

namespace tavrel::workbook {
namespace {

// The default or prefixed namespace that relationships() declares on the root element it builds.
constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
// The strict vocabulary's counterpart of kStylesType: a part whose relationships use it is
// expected to gain a strict type too.
constexpr const char* kStrictStylesType =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/styles";

// The result of the load is not checked here, so a test that depends on damaged input asserts
// intact() itself.
xml_part part_of(const std::string& xml) {
    xml_part part;
    part.load(xml);
    return part;
}

// The prefix carries its colon ("pr:") so that it can stand directly before the element name.
// Values go in unescaped, so they must hold no quotes or markup.
std::string relationship(const std::string& id, const char* type, const char* target,
                         const std::string& prefix = "") {
    return "<" + prefix + "Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" +
           target + "\"/>";
}

std::string relationships(const std::string& inside, const std::string& prefix = "") {
    // The declaration needs the prefix without its colon: "pr:" gives xmlns:pr, while an empty
    // prefix gives plain xmlns.
    const std::string declared =
        prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    return "<" + prefix + "Relationships " + declared + "=\"" + kRelationships + "\">" + inside +
           "</" + prefix + "Relationships>";
}

TEST(part_registration, a_new_relationship_takes_the_next_id_the_vocabulary_and_the_prefix) {
    struct {
        const char* name;
        std::string rels;
        const char* element;
        // The highest number in use plus one: rId7, rId3 and "other" give rId8, although rId7
        // comes first and "other" has no number. With rId2 beside rId4000000000, which exceeds a
        // signed 32-bit integer, rId3 is expected.
        const char* id;
        // Follows the vocabulary of the relationships already present; an empty part, which shows
        // none, gets the non-strict type.
        const char* type;
    } const cases[] = {
        {"after the highest number, whatever the order",
         relationships(relationship("rId7", kStylesType, "styles.xml") +
                       relationship("rId3", kStylesType, "a.xml") +
                       relationship("other", kStylesType, "b.xml")),
         "Relationship", "rId8", kSharedStringsType},
        {"an id too large to count is passed over",
         relationships(relationship("rId2", kStylesType, "styles.xml") +
                       relationship("rId4000000000", kStylesType, "a.xml")),
         "Relationship", "rId3", kSharedStringsType},
        {"strict types give a strict one",
         relationships(relationship("rId1", kStrictStylesType, "styles.xml")), "Relationship",
         "rId2", kStrictSharedStringsType},
        {"in the root's prefix",
         relationships(relationship("rId1", kStylesType, "styles.xml", "pr:"), "pr:"),
         "pr:Relationship", "rId2", kSharedStringsType},
        {"into an empty part", relationships(""), "Relationship", "rId1", kSharedStringsType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xml_part rels = part_of(c.rels);
        // The empty node says that no shared-strings relationship exists yet, which is what makes
        // the call append one.
        relate_shared_strings(rels, {}, kUsualSharedStringsPart);
        EXPECT_TRUE(rels.changed());
        // The new element must come last; placed elsewhere, an older relationship would be read
        // here and its Id would not match.
        const pugi::xml_node added = rels.root().last_child();
        EXPECT_STREQ(added.name(), c.element);
        EXPECT_STREQ(added.attribute("Id").value(), c.id);
        EXPECT_STREQ(added.attribute("Type").value(), c.type);
        // The target starts with a slash, so it is resolved from the package root and not from the
        // folder of the workbook part.
        EXPECT_STREQ(added.attribute("Target").value(), "/xl/sharedStrings.xml");
    }
}

// Under the usual part name the target's text must be the absolute one: "sharedStrings.xml" is
// rewritten, while a target already in that form leaves the part unchanged. A table under another
// name keeps its relative target.
TEST(part_registration, an_existing_relationship_is_pointed_at_the_usual_name_only_when_needed) {
    struct {
        const char* target;
        std::string_view part_name;
        const char* after;
        bool changed;
    } const cases[] = {
        {"sharedStrings.xml", kUsualSharedStringsPart, "/xl/sharedStrings.xml", true},
        {"/xl/sharedStrings.xml", kUsualSharedStringsPart, "/xl/sharedStrings.xml", false},
        {"strings/table.xml", "xl/strings/table.xml", "strings/table.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        xml_part rels = part_of(relationships(relationship("rId1", kSharedStringsType, c.target)));
        // A pugixml node is a handle into the tree, so the new target can be read through it after
        // the call, as long as rels lives.
        const pugi::xml_node existing = rels.root().first_child();
        relate_shared_strings(rels, existing, c.part_name);
        EXPECT_EQ(rels.changed(), c.changed);
        EXPECT_STREQ(existing.attribute("Target").value(), c.after);
        EXPECT_EQ(existing.next_sibling(), pugi::xml_node());  // nothing added
    }
}

// The stray "<" follows a complete root element, so the relationships look usable and only
// intact() tells that the text was not read to its end.
TEST(part_registration, a_part_not_read_whole_is_left_alone) {
    xml_part rels = part_of(relationships(relationship("rId1", kStylesType, "styles.xml")) + "<");
    // Without this the test would prove nothing: an intact part would be expected to change.
    ASSERT_FALSE(rels.intact());
    relate_shared_strings(rels, {}, kUsualSharedStringsPart);
    // Here the root element is never closed.
    xml_part types = part_of(std::string("<Types xmlns=\"") + kContentTypes + "\">");
    ASSERT_FALSE(types.intact());
    // Both ways of registering run on the same tree, so the single check of types.changed() below
    // covers the two.
    register_override(types, kUsualSharedStringsPart, kSharedStringsContentType);
    register_content_type(types, kUsualStylesPart, kStylesContentType);
    EXPECT_FALSE(rels.changed());
    EXPECT_FALSE(types.changed());
}

TEST(part_registration, a_content_type_is_added_only_where_none_is_given) {
    // The extension is in capitals while the part's is "xml", so a match shows that case is
    // ignored.
    const std::string xml_default = "<Default Extension=\"XML\" ContentType=\"application/xml\"/>";
    const auto types_with = [](const std::string& inside, const std::string& prefix = "") {
        const std::string declared =
            prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
        return "<" + prefix + "Types " + declared + "=\"" + kContentTypes + "\">" + inside + "</" +
               prefix + "Types>";
    };
    struct {
        const char* name;
        std::string types;
        // The same Default gives opposite results by this flag: it satisfies
        // register_content_type, but register_override still adds an Override.
        bool default_counts;  // register_content_type, else register_override
        // Null for the Override spelled "/XL/shared%53trings.xml": "%53" decodes to "S" and letter
        // case is ignored, so it names the same part, and its differing content type "x" is left
        // as it is.
        const char* added;    // the element added, or null for none
    } const cases[] = {
        {"an Override in another spelling of the name",
         types_with("<Override PartName=\"/XL/shared%53trings.xml\" ContentType=\"x\"/>"), false,
         nullptr},
        {"a Default does not count for an Override", types_with(xml_default), false, "Override"},
        {"a Default for the extension counts, in any case", types_with(xml_default), true, nullptr},
        {"none at all", types_with(""), true, "Override"},
        {"in the root's prefix", types_with("", "ct:"), false, "ct:Override"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xml_part types = part_of(c.types);
        if (c.default_counts) {
            register_content_type(types, kUsualSharedStringsPart, kSharedStringsContentType);
        } else {
            register_override(types, kUsualSharedStringsPart, kSharedStringsContentType);
        }
        EXPECT_EQ(types.changed(), c.added != nullptr);
        // With nothing added, the last child is the entry the row started with, so the checks
        // below would not apply to it.
        if (!c.added) continue;
        const pugi::xml_node added = types.root().last_child();
        EXPECT_STREQ(added.name(), c.added);
        EXPECT_STREQ(added.attribute("PartName").value(), "/xl/sharedStrings.xml");
        EXPECT_STREQ(added.attribute("ContentType").value(), kSharedStringsContentType);
    }
}

}  // namespace
}  // namespace tavrel::workbook
