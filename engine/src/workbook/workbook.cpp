#include "workbook/workbook.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "ascii.h"
#include "cells/cell_ref.h"
#include "code_points.h"
#include "platform/file_io.h"
#include "sheet/source_value.h"
#include "workbook/part_types.h"

namespace tavrel::workbook {
namespace {

constexpr const char* kStrictSpreadsheetNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";

bool ends_with_type(const char* type, std::string_view suffix) {
    std::string_view t(type);
    return t.size() > suffix.size() && t.ends_with(suffix) &&
           t[t.size() - suffix.size() - 1] == '/';
}

// The root of a relationships part when it is one, else nothing: what another vocabulary's
// element holds is no relationship.
pugi::xml_node relationships_in(const xml_part& rels) {
    const pugi::xml_node root = rels.root();
    return is_element(root, vocabulary::package_relationships, "Relationships") ? root
                                                                                : pugi::xml_node();
}

// The first internal relationship whose type satisfies `matches`.
template <typename Matches>
pugi::xml_node relationship_where(const xml_part& rels, Matches&& matches) {
    for (pugi::xml_node rel = relationships_in(rels).first_child(); rel; rel = rel.next_sibling()) {
        if (is_element(rel, vocabulary::package_relationships, "Relationship") &&
            matches(rel.attribute("Type").value()) &&
            std::strcmp(rel.attribute("TargetMode").value(), "External") != 0) {
            return rel;
        }
    }
    return {};
}

// Relationship of the given type (by its last path segment) in a relationships part.
pugi::xml_node relationship_of_type(const xml_part& rels, std::string_view type_suffix) {
    return relationship_where(rels,
                              [&](const char* type) { return ends_with_type(type, type_suffix); });
}

// The shared strings are found by their two known types only: another type that merely ends
// the same way names some other kind of part.
pugi::xml_node shared_strings_relationship(const xml_part& rels) {
    return relationship_where(rels, [](const char* type) {
        return std::strcmp(type, kSharedStringsType) == 0 ||
               std::strcmp(type, kStrictSharedStringsType) == 0;
    });
}

// The kind of sheet a relationship of this type leads to (its transitional and strict forms
// end alike).
sheet_kind sheet_kind_of(const char* type) {
    static constexpr std::pair<std::string_view, sheet_kind> kKinds[] = {
        {"worksheet", sheet_kind::worksheet}, {"chartsheet", sheet_kind::chart},
        {"dialogsheet", sheet_kind::dialog},  {"macrosheet", sheet_kind::macro},
        {"xlMacrosheet", sheet_kind::macro},  {"xlIntlMacrosheet", sheet_kind::macro},
    };
    for (const auto& [suffix, kind] : kKinds) {
        if (ends_with_type(type, suffix)) return kind;
    }
    return sheet_kind::other;
}

bool read_whole_if_present(const xml_part& part) {
    return !part.loaded() || part.intact();
}

void load_part(const package& pkg, xml_part& model, std::string_view name) {
    if (const package_part* part = pkg.find(name)) model.load(part->data);
}

class table_loader final : public shared_string_probe {
  public:
    explicit table_loader(Workbook& wb) : wb_(wb) {}
    void rows_met() override { table_ = &wb_.load_shared_strings(); }
    bool shared_string_is_empty(int64_t index) override {
        return index < 0 || static_cast<uint64_t>(index) >= table_->size() ||
               table_->text_is_empty(static_cast<size_t>(index));
    }

  private:
    Workbook& wb_;
    SharedStringTable* table_ = nullptr;
};

}  // namespace

std::string allowed_sheet_name(std::string_view name) {
    bool forbidden = name.find_first_of(":\\/?*[]") != std::string_view::npos;
    if (!forbidden && text::count_code_points(name) <= 31) return std::string(name);
    std::string cleaned;
    for (char c : name) {
        if (std::strchr(":\\/?*[]", c) == nullptr || c == '\0') cleaned += c;
    }
    return std::string(text::first_code_points(cleaned, 31));
}

SharedStringTable& Workbook::load_shared_strings() {
    if (shared_strings_) return *shared_strings_;
    // where it was found decides what the save registers for it
    shared_strings_found_ = locate_shared_strings();
    shared_strings_part_name_ = shared_strings_found_.part_name;
    package_part* part = pkg_.find(shared_strings_part_name_);
    if (part) shared_strings_part_name_ = part->name;
    if (shared_strings_ahead_) {
        // read on other threads while the worksheet was scanned: what they have not read yet is
        // read here
        shared_strings_ = std::move(shared_strings_ahead_);
        shared_strings_->finish_load();
    } else {
        shared_strings_ = std::make_unique<SharedStringTable>();
        shared_strings_->load(part ? std::string_view(part->data) : std::string_view{},
                              shared_strings_found_.default_namespace);
    }
    index_shared_strings_blocks(part);
    return *shared_strings_;
}

void Workbook::index_shared_strings_blocks(package_part* part) {
    if (!part || shared_strings_->transcoded()) return;
    shared_strings_blocks_ = pkg_.list_source_blocks(*part);
}

Workbook::shared_strings_source Workbook::locate_shared_strings() const {
    shared_strings_source source;
    source.part_name = kUsualSharedStringsPart;
    const bool strict = element_namespace(workbook_part_.root()).starts_with(kStrictPrefix);
    source.default_namespace = strict ? kStrictSpreadsheetNamespace : kSpreadsheetNamespace;
    if (!workbook_rels_.intact()) return source;
    // the table is found through the workbook's relationship when that leads to a part
    for (pugi::xml_node r = relationships_in(workbook_rels_).first_child(); r;
         r = r.next_sibling()) {
        if (is_element(r, vocabulary::package_relationships, "Relationship") &&
            std::strcmp(r.attribute("Target").value(), "/xl/sharedStrings.xml") == 0) {
            source.relationship = r;
        }
    }
    if (!source.relationship) {
        source.relationship = shared_strings_relationship(workbook_rels_);
    }
    if (source.relationship) {
        const package_part* part = pkg_.find(
            resolve_target(workbook_part_name_, source.relationship.attribute("Target").value()));
        if (part) source.part_name = part->name;
    }
    return source;
}

void Workbook::read_shared_strings_ahead() {
    if (shared_strings_ || shared_strings_ahead_) return;
    const shared_strings_source source = locate_shared_strings();
    const package_part* part = pkg_.find(source.part_name);
    auto table = std::make_unique<SharedStringTable>();
    table->begin_load(part ? std::string_view(part->data) : std::string_view{},
                      source.default_namespace);
    shared_strings_ahead_ = std::move(table);
}

worksheet_part* Workbook::worksheet(std::string_view sheet_name) {
    // the walk asks for the same sheet several times per row
    if (last_sheet_ && sheet_name == last_sheet_name_) return last_sheet_;
    auto found = sheet_parts_.find(allowed_sheet_name(sheet_name));
    if (found == sheet_parts_.end()) return nullptr;
    auto& slot = worksheets_[found->second];
    if (!slot) {
        slot = std::make_unique<worksheet_part>();
        read_shared_strings_ahead();
        table_loader loader(*this);
        const package_part* source = pkg_.find(found->second);
        sheet_sources_[slot.get()] = source;
        slot->load(source->data, loader);
        sheet_tables_[slot.get()].read(pkg_, found->second, slot->table_part_ids());
    }
    last_sheet_name_ = sheet_name;
    last_sheet_ = slot.get();
    return slot.get();
}

const package_part* Workbook::source_of(const worksheet_part* sheet) const {
    const auto found = sheet_sources_.find(sheet);
    return found == sheet_sources_.end() ? nullptr : found->second;
}

const sheet_tables& Workbook::tables_of(const worksheet_part* sheet) const {
    static const sheet_tables none;
    const auto found = sheet_tables_.find(sheet);
    return found == sheet_tables_.end() ? none : found->second;
}

open_result OpenWorkbook(const std::string& path, Workbook& wb, std::span<const uint8_t> password) {
    if (open_result opened = wb.pkg_.open(path, password); !opened) return opened;
    load_part(wb.pkg_, wb.content_types_, "[Content_Types].xml");
    load_part(wb.pkg_, wb.package_rels_, "_rels/.rels");
    // a damaged relationships part is used as far as it could be read
    if (pugi::xml_node rel = relationship_of_type(wb.package_rels_, "officeDocument")) {
        wb.workbook_part_name_ = resolve_target("", rel.attribute("Target").value());
    }
    const package_part* workbook_part = wb.pkg_.find(wb.workbook_part_name_);
    if (!workbook_part && !wb.package_rels_.intact()) {
        workbook_part = wb.pkg_.find("xl/workbook.xml");
    }
    if (!workbook_part) return {};
    wb.workbook_part_name_ = workbook_part->name;
    load_part(wb.pkg_, wb.workbook_part_, wb.workbook_part_name_);
    wb.workbook_rels_name_ = relationships_part_of(wb.workbook_part_name_);
    if (const package_part* rels = wb.pkg_.find(wb.workbook_rels_name_)) {
        wb.workbook_rels_name_ = rels->name;
    }
    load_part(wb.pkg_, wb.workbook_rels_, wb.workbook_rels_name_);
    wb.read_sheet_list();
    wb.locate_styles();
    load_part(wb.pkg_, wb.styles_, wb.styles_part_name_);
    return {};
}

void Workbook::read_sheet_list() {
    // the first internal relationship of each Id, so that each sheet does not walk them all
    std::unordered_map<std::string_view, pugi::xml_node> internal_by_id;
    for (pugi::xml_node rel = relationships_in(workbook_rels_).first_child(); rel;
         rel = rel.next_sibling()) {
        if (is_element(rel, vocabulary::package_relationships, "Relationship") &&
            std::strcmp(rel.attribute("TargetMode").value(), "External") != 0) {
            internal_by_id.emplace(rel.attribute("Id").value(), rel);
        }
    }
    // the sheets, and the parts of those that have one
    const pugi::xml_node root = workbook_part_.root();
    const pugi::xml_node sheets = is_element(root, vocabulary::spreadsheet, "workbook")
                                      ? child_named(root, "sheets")
                                      : pugi::xml_node();
    for (pugi::xml_node sheet = sheets.first_child(); sheet; sheet = sheet.next_sibling()) {
        if (!is_element(sheet, vocabulary::spreadsheet, "sheet")) continue;
        sheet_entry entry;
        entry.name = sheet.attribute("name").value();
        std::string id;
        for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
            if (is_attribute(sheet, a, vocabulary::document_relationships, "id")) id = a.value();
        }
        if (auto rel = internal_by_id.find(id); !id.empty() && rel != internal_by_id.end()) {
            const package_part* part = pkg_.find(
                resolve_target(workbook_part_name_, rel->second.attribute("Target").value()));
            if (part) entry.part_name = part->name;
            entry.kind = sheet_kind_of(rel->second.attribute("Type").value());
        }
        if (!entry.part_name.empty()) sheet_parts_.emplace(entry.name, entry.part_name);
        sheets_.push_back(std::move(entry));
    }
}

void Workbook::locate_styles() {
    // through the workbook's relationship, else the usual name
    styles_part_name_ = kUsualStylesPart;
    if (workbook_rels_.intact()) {
        if (pugi::xml_node rel = relationship_of_type(workbook_rels_, "styles")) {
            std::string target =
                resolve_target(workbook_part_name_, rel.attribute("Target").value());
            if (pkg_.find(target)) styles_part_name_ = target;
        }
    }
    if (const package_part* part = pkg_.find(styles_part_name_)) styles_part_name_ = part->name;
}

bool Workbook::has_workbook_part() const {
    return !workbook_part_name_.empty() && pkg_.find(workbook_part_name_);
}

bool Workbook::creates_styles() const {
    return !workbook_part_name_.empty() && !pkg_.find(styles_part_name_);
}

fault part_not_read_whole(const Workbook& wb) {
    const auto in_part = [](fault why, std::string part) {
        why.part = std::move(part);
        return why;
    };
    const bool registers = wb.shared_strings_ || wb.creates_styles();
    if (wb.shared_strings_ && !wb.shared_strings_->readable()) {
        return in_part(wb.shared_strings_->damage(), wb.shared_strings_part_name_);
    }
    if (registers && !read_whole_if_present(wb.content_types_)) {
        return in_part(wb.content_types_.damage(), "[Content_Types].xml");
    }
    if (wb.shared_strings_ && !read_whole_if_present(wb.workbook_rels_)) {
        return in_part(wb.workbook_rels_.damage(), wb.workbook_rels_name_);
    }
    return {};
}

std::string SheetNameAt(const Workbook& wb, int32_t index) {
    const std::vector<sheet_entry>& sheets = wb.sheets();
    if (index < 0 || static_cast<size_t>(index) >= sheets.size()) return {};
    return sheets[static_cast<size_t>(index)].name;
}

std::optional<int32_t> CountSheetRows(Workbook& wb, std::string_view sheet_name, fault* why) {
    fault found;
    int32_t rows = 0;
    if (worksheet_part* sheet = wb.worksheet(sheet_name)) {
        found = sheet->count_rows(rows);
        if (!found) return rows;
        // the part the sheet was read from, whose bytes the fault's offset is in
        found.part = wb.source_of(sheet)->name;
    } else {
        found = {fault_reason::no_such_sheet,
                 {},
                 {},
                 "no worksheet part for \"" + std::string(sheet_name) + "\""};
    }
    if (why) *why = std::move(found);
    return std::nullopt;
}

std::optional<int32_t> count_rows_at(Workbook& wb, int32_t index, fault& why) {
    const auto rows = CountSheetRows(wb, SheetNameAt(wb, index), &why);
    if (rows) return rows;
    if (!wb.has_workbook_part()) {
        why = {fault_reason::no_workbook};
    } else if (index < 0 || static_cast<size_t>(index) >= wb.sheets().size()) {
        why = {fault_reason::no_such_sheet,
               {},
               {},
               "the workbook has " + std::to_string(wb.sheets().size()) + " sheet(s)"};
    }
    return std::nullopt;
}

std::optional<std::pair<worksheet_part*, cell_position>> locate_cell(Workbook& wb,
                                                                     std::string_view sheet_name,
                                                                     std::string_view cell) {
    worksheet_part* sheet = wb.worksheet(sheet_name);
    if (!sheet || !sheet->readable()) return std::nullopt;
    const auto position = parse_cell_name(text::upper_case_ascii(cell));
    if (!position) return std::nullopt;
    return std::pair{sheet, sheet->resolve_merged(*position)};
}

std::optional<size_t> cell_item(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = locate_cell(wb, sheet_name, cell);
    if (!target) return std::nullopt;
    auto index = target->first->shared_string_index(target->second);
    SharedStringTable& table = wb.load_shared_strings();
    if (!index || *index < 0 || static_cast<uint64_t>(*index) >= table.size()) return std::nullopt;
    return static_cast<size_t>(*index);
}

text_runs GetCellRuns(Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto item = cell_item(wb, sheet_name, cell);
    return item ? wb.shared_strings()->runs(*item) : text_runs{};
}

std::optional<text_runs> read_source_cell_runs(const worksheet_part& sheet,
                                               const SharedStringTable& table,
                                               const worksheet_part::source_cell& cell,
                                               size_t largest_item, std::string* shown) {
    const auto index = sheet.shared_string_index(cell);
    if (!index) {
        if (shown) *shown = source_value_text(cell);
        return text_runs{};
    }
    // only the source items' lengths, which add() leaves alone, are read here
    if (*index >= 0 && static_cast<uint64_t>(*index) < table.source_size() &&
        table.item_bytes(static_cast<size_t>(*index)) >= largest_item) {
        return std::nullopt;
    }
    return table.source_runs(*index, shown);
}

namespace {

// The worksheet and resolved position of a cell about to be rewritten, after the style step
// that comes before anything can fail on the runs' account.
std::optional<std::pair<worksheet_part*, cell_position>> prepare_rewrite(
    Workbook& wb, std::string_view sheet_name, std::string_view cell) {
    const auto target = locate_cell(wb, sheet_name, cell);
    if (target) take_column_style(*target->first, target->second);
    return target;
}

}  // namespace

void take_column_style(worksheet_part& sheet, cell_position cell) {
    if (sheet.cell_style(cell) == 0) sheet.set_style(cell, sheet.column_style(cell.column));
}

std::optional<uint32_t> set_cell_runs_item(Workbook& wb, std::string_view sheet_name,
                                           std::string_view cell, const text_runs& runs) {
    const auto target = prepare_rewrite(wb, sheet_name, cell);
    if (!target) return std::nullopt;
    size_t bytes = 0;
    for (const TextRun& run : runs) {
        bytes += run.text.size();
        if (bytes > MaxCellTextBytes) return std::nullopt;
    }
    uint32_t index = wb.load_shared_strings().add(runs);
    target->first->set_shared_string(target->second, index);
    return index;
}

bool SetCellRuns(Workbook& wb, std::string_view sheet_name, std::string_view cell,
                 const text_runs& runs) {
    return set_cell_runs_item(wb, sheet_name, cell, runs).has_value();
}

bool set_cell_item(Workbook& wb, std::string_view sheet_name, std::string_view cell,
                   std::optional<uint32_t> item) {
    const auto target = prepare_rewrite(wb, sheet_name, cell);
    if (!target || !item) return false;
    target->first->set_shared_string(target->second, *item);
    return true;
}

}  // namespace tavrel::workbook
