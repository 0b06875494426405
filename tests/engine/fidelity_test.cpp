// What the filter does not rewrite comes out as it went in: other parts byte for byte, and
// everything of the rewritten sheet outside its rows.
#include "corpus.h"
#include "filter_fixture.h"
#include "package/package.h"

namespace tavrel::testing {
namespace {

std::string between(const std::string& text, std::string_view from, std::string_view to) {
    size_t begin = text.find(from);
    size_t end = text.find(to, begin);
    return begin == std::string::npos || end == std::string::npos ? std::string()
                                                                  : text.substr(begin, end - begin);
}

TEST(fidelity, sheet_features_and_related_parts_survive) {
    book_description book = column_of({rich_item({{"keep", 12}, {"drop", 8}}), plain_item("x")});
    sheet_description& sheet = book.sheets[0];
    sheet.before_sheet_data =
        "<sheetPr codeName=\"Blad1\"/><dimension ref=\"A1:B2\"/><sheetViews><sheetView "
        "tabSelected=\"1\" workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
        "state=\"frozen\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
        "<cols><col min=\"1\" max=\"1\" width=\"40.7109375\" customWidth=\"1\"/></cols>";
    sheet.after_sheet_data =
        "<conditionalFormatting sqref=\"B1:B9\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
        "operator=\"greaterThan\"><formula>5</formula></cfRule></conditionalFormatting>"
        "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"C1\"><formula1>\"a,b\""
        "</formula1></dataValidation></dataValidations>"
        "<hyperlinks><hyperlink ref=\"B2\" r:id=\"rId9\"/></hyperlinks>"
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/>"
        "<drawing r:id=\"rId1\"/><legacyDrawing r:id=\"rId2\"/>"
        "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:any "
        "xmlns:x14=\"urn:x14\"/></ext></extLst>";
    book.extra_parts = {
        {"xl/worksheets/_rels/sheet1.xml.rels",
         "<Relationships><!-- rels of the sheet --></Relationships>"},
        {"xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"urn:d\"/>"},
        {"xl/charts/chart1.xml", "<c:chartSpace xmlns:c=\"urn:c\"/>"},
        {"xl/comments1.xml",
         "<comments><authors><author>\xE5\xBC\xA0</author></authors></comments>"},
        {"xl/drawings/vmlDrawing1.vml", "<xml><v:shape/></xml>"},
        {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"urn:cp\"/>"},
    };
    auto f = run_on(book);
    ASSERT_EQ(f.result, FilterOk);
    for (const auto& extra : book.extra_parts)
        EXPECT_EQ(f.part(extra.name), extra.data) << extra.name;
    std::string source = worksheet_xml(sheet), output = f.part("xl/worksheets/sheet1.xml");
    EXPECT_EQ(between(output, "<worksheet", "<sheetData>"),
              between(source, "<worksheet", "<sheetData>"));
    EXPECT_EQ(output.substr(output.find("</sheetData>")),
              source.substr(source.find("</sheetData>")));
    EXPECT_EQ(f.text_of("A1"), "keep");
    // the source's items stay as they were, in front of the new ones
    std::string sst = f.part("xl/sharedStrings.xml");
    EXPECT_NE(sst.find(rich_item({{"keep", 12}, {"drop", 8}}) + plain_item("x")),
              std::string::npos);
}

// A part the filter wrote from its model: the declaration it writes, then one of the roots the
// filter models.
bool written_from_model(const std::string& xml) {
    static const char* kDeclaration =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    if (!xml.starts_with(kDeclaration)) return false;
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size());
    std::string root = doc.document_element().name();
    root = root.substr(root.find(':') + 1);
    for (const char* modelled :
         {"worksheet", "sst", "workbook", "styleSheet", "calcChain", "Types", "Relationships"}) {
        if (root == modelled) return true;
    }
    return false;
}

TEST(fidelity, corpus_outputs_keep_every_part_they_do_not_rewrite) {
    auto files = corpus_manifest();
    if (files.empty()) GTEST_SKIP() << "the corpus folder is absent";
    size_t filtered_count = 0;
    for (const auto& file : files) {
        if (file.fields.count("valid_zip") && file.fields.at("valid_zip") != "yes") continue;
        std::string bytes = file_contents(file.path);
        auto f = run_on_bytes(bytes, {.column = "A", .min_size = 10});
        if (f.result != FilterOk) continue;
        ++filtered_count;
        ASSERT_TRUE(f.output) << file.path;
        package_view source(bytes);
        ASSERT_EQ(f.output->status(), zip::zip_status::ok) << file.path;
        for (const auto& name : source.names()) {
            auto before = source.part(name);
            // the output names parts as the package does: slashes, and two names' letter case fixed
            auto after = f.output->part(workbook::normalise_part_name(name));
            ASSERT_TRUE(after) << file.path << ": " << name << " is missing";
            if (before != after) {
                EXPECT_TRUE(written_from_model(*after)) << file.path << ": " << name;
            }
        }
    }
    EXPECT_GT(filtered_count, 100u);
}

}  // namespace
}  // namespace tavrel::testing
