#include "workbook/shown_text.h"

#include "workbook/cell_ref.h"
#include "xml/xml_scanner.h"

namespace tavrel::workbook {
namespace {

using xml::token;
using xml::token_kind;

// The sheet and resolved position of the cell a rewrite of `cell` lands on.
std::optional<std::pair<Worksheet*, cell_position>> rewrite_target(Workbook& wb,
                                                                   std::string_view sheet_name,
                                                                   std::string_view cell) {
    Worksheet* sheet = wb.worksheet(sheet_name);
    if (!sheet || !sheet->readable()) return std::nullopt;
    const auto position = parse_cell_name(cell);
    if (!position) return std::nullopt;
    return std::pair{sheet, sheet->resolve_merged(*position)};
}

}  // namespace

std::string SourceValueText(const Worksheet::source_cell& cell) {
    if (!cell || cell.self_closing()) return {};
    std::string_view type;
    xml::find_attribute(cell.attributes(), "t", type);
    if (type == "s") return {};
    const std::string_view xml = cell.element();
    xml::scanner s(xml, cell.content_offset());
    while (true) {
        const token t = s.next();
        if (t.kind == token_kind::start_tag || t.kind == token_kind::empty_tag) {
            const std::string_view local = t.local_name();
            if (type == "inlineStr" && local == "is") {
                const size_t begin = t.begin;
                if (!xml::skip_element(s, t)) return {};
                std::string text;
                parse_string_item(xml.substr(begin, s.position() - begin), nullptr, &text);
                return text;
            }
            if (type != "inlineStr" && local == "v") {
                return t.kind == token_kind::start_tag ? xml::read_character_data(s)
                                                       : std::string();
            }
            if (!xml::skip_element(s, t)) return {};
            continue;
        }
        if (t.kind != token_kind::text && t.kind != token_kind::comment) return {};
    }
}

std::string CellShownText(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = rewrite_target(wb, sheet_name, cell);
    if (!target) return {};
    const auto [sheet, position] = *target;
    if (const auto index = sheet->shared_string_index(position)) {
        const SharedStringTable& table = wb.load_shared_strings();
        const bool inside = *index >= 0 && static_cast<uint64_t>(*index) < table.size();
        return inside ? table.text(static_cast<size_t>(*index)) : std::string();
    }
    return SourceValueText(sheet->find_source_cell(position));
}

std::string RewriteTarget(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = rewrite_target(wb, sheet_name, cell);
    return target ? CellName(target->second.column, target->second.row) : std::string();
}

bool RewriteTargetWritten(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = rewrite_target(wb, sheet_name, cell);
    return target && target->first->patched(target->second);
}

}  // namespace tavrel::workbook
