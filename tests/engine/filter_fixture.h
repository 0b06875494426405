// Runs exFilter on a workbook built in code and reads the filtered copy back for assertions.
#pragma once

#include <gtest/gtest.h>
#include <tavrel/engine.h>

#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "package_builder.h"
#include "temp_dir.h"
#include "workbook_builder.h"

namespace tavrel::testing {

struct output_run {
    std::string text;
    std::string font;
    std::string size;  // as written
    bool has_properties = false;
    bool preserve = false;
};

struct output_cell {
    std::string s, t, v;
    bool has_formula = false, has_inline = false;
};

struct filtered {
    FilterResult result = -1;
    int32_t progress = -1, total = -1;
    std::optional<package_view> output;
    bool source_unchanged = false;

    std::string part(std::string_view name) const {
        auto bytes = output ? output->part(name) : std::nullopt;
        return bytes ? *bytes : std::string();
    }
    std::map<std::string, output_cell> cells(
        std::string_view sheet = "xl/worksheets/sheet1.xml") const {
        std::map<std::string, output_cell> out;
        pugi::xml_document doc;
        std::string xml = part(sheet);
        doc.load_buffer(xml.data(), xml.size());
        for (auto row : doc.document_element().child("sheetData").children("row")) {
            for (auto c : row.children("c")) {
                output_cell& cell = out[c.attribute("r").value()];
                cell.s = c.attribute("s").value();
                cell.t = c.attribute("t").value();
                cell.v = c.child("v").text().get();
                cell.has_formula = bool(c.child("f"));
                cell.has_inline = bool(c.child("is"));
            }
        }
        return out;
    }
    std::vector<std::vector<output_run>> items() const {
        std::vector<std::vector<output_run>> out;
        pugi::xml_document doc;
        std::string xml = part("xl/sharedStrings.xml");
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
        for (auto si : doc.document_element().children("si")) {
            auto& runs = out.emplace_back();
            for (auto r : si.children("r")) {
                output_run run;
                run.text = r.child("t").text().get();
                run.preserve =
                    std::string(r.child("t").attribute("xml:space").value()) == "preserve";
                run.has_properties = bool(r.child("rPr"));
                run.font = r.child("rPr").child("rFont").attribute("val").value();
                run.size = r.child("rPr").child("sz").attribute("val").value();
                runs.push_back(run);
            }
        }
        return out;
    }
    // The joined text of the shared-string item a cell refers to; nullopt for other cells.
    std::optional<std::string> text_of(std::string_view ref,
                                       std::string_view sheet = "xl/worksheets/sheet1.xml") const {
        auto all = cells(sheet);
        auto it = all.find(std::string(ref));
        if (it == all.end() || it->second.t != "s") return std::nullopt;
        auto list = items();
        size_t index = std::stoul(it->second.v);
        if (index >= list.size()) return std::nullopt;
        std::string text;
        for (const auto& run : list[index]) text += run.text;
        return text;
    }
};

inline const char* kSongTi = "\xE5\xAE\x8B\xE4\xBD\x93";

struct filter_call {
    std::string column = "A";
    double min_size = 10;
    int32_t sheet = 0;
    int32_t preset = -7;  // what the counters hold before the call
};

inline filtered run_on_bytes(const std::string& bytes, const filter_call& call = {}) {
    temp_dir dir;
    auto source = dir / "book.xlsx";
    write_file(source, bytes);
    filtered f;
    f.progress = f.total = call.preset;
    f.result = exFilter(source.string().c_str(), call.sheet, call.column.c_str(), call.min_size,
                        &f.progress, &f.total);
    f.source_unchanged = file_contents(source) == bytes;
    EXPECT_TRUE(f.source_unchanged) << "the source changed";
    auto out = dir / "book_\xE5\xB7\xB2\xE8\xBF\x87\xE6\xBB\xA4.xlsx";
    if (std::filesystem::exists(out)) f.output.emplace(package_view::from_file(out));
    return f;
}

inline filtered run_on(const book_description& book, const filter_call& call = {}) {
    return run_on_bytes(build_workbook(book), call);
}

// A one-sheet workbook whose column A holds the given shared-string items, one per row.
inline book_description column_of(const std::vector<std::string>& items) {
    book_description book;
    std::string rows;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string ref = "A" + std::to_string(i + 1);
        rows += row_xml(static_cast<unsigned>(i + 1), shared_cell(ref, i));
    }
    book.sheets.push_back({"Sheet1", rows, "", ""});
    book.shared_strings = shared_strings_xml(items);
    return book;
}

}  // namespace tavrel::testing
