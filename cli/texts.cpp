#include "texts.h"

#include <tavrel/engine.h>

#include <array>
#include <cstdio>

namespace tavrel::cli {
namespace {

// One reason in both languages. "{}" in a text stands for the engine's detail.
struct reason_entry {
    int32_t code;
    std::string_view name;
    std::string_view en;
    std::string_view zh;
};

constexpr std::array<reason_entry, 15> kReasons = {{
    {TavrelReasonUnreadable, "unreadable",
     "The file cannot be read ({}). Check the path and that you may read the file.",
     "无法读取该文件（{}）。请检查路径以及读取权限。"},
    {TavrelReasonNotZip, "not_a_zip",
     "The file is not an .xlsx workbook (it is not a ZIP package). Choose an .xlsx file.",
     "该文件不是 .xlsx 工作簿（不是 ZIP 包）。请选择 .xlsx 文件。"},
    {TavrelReasonNoWorkbook, "no_workbook",
     "The file is a ZIP package without a workbook (another kind of document). Choose an "
     ".xlsx file.",
     "该文件是不含工作簿的 ZIP 包（其他类型的文档）。请选择 .xlsx 文件。"},
    {TavrelReasonLegacyWorkbook, "legacy_workbook",
     "It is an Excel 97-2003 workbook (.xls). Open it in Excel and save as .xlsx.",
     "这是 Excel 97-2003 工作簿（.xls）。请在 Excel 中打开并另存为 .xlsx。"},
    {TavrelReasonPasswordProtected, "password_protected",
     "The workbook is protected by a password. Remove the password in Excel and save again.",
     "工作簿受密码保护。请在 Excel 中删除密码后重新保存。"},
    {TavrelReasonTruncated, "truncated",
     "The file is truncated: its end is missing (an unfinished download or copy). Get the file "
     "again.",
     "文件不完整：缺少结尾部分（下载或复制未完成）。请重新获取该文件。"},
    {TavrelReasonDamagedEntry, "damaged_entry",
     "A part of the workbook is damaged: {}. Open it in Excel, let Excel repair it and save "
     "again.",
     "工作簿的部件已损坏：{}。请用 Excel 打开并修复后重新保存。"},
    {TavrelReasonDamagedZip, "damaged_zip",
     "The ZIP structure of the file is damaged. Open it in Excel, let Excel repair it and save "
     "again.",
     "文件的 ZIP 结构已损坏。请用 Excel 打开并修复后重新保存。"},
    {TavrelReasonUnsupportedEntry, "unsupported_entry",
     "A part uses a compression or encryption this tool cannot read: {}. Save the workbook "
     "again in Excel.",
     "有部件使用了无法读取的压缩或加密方式：{}。请在 Excel 中重新保存该工作簿。"},
    {TavrelReasonOverMemoryBudget, "over_memory_budget",
     "The workbook is too large for the memory this tool may use. Split it, or run on a "
     "machine with more memory.",
     "工作簿超出本工具可用的内存。请拆分工作簿，或在内存更大的电脑上运行。"},
    {TavrelReasonNoSuchSheet, "no_such_sheet", "There is no such sheet ({}). Check --sheet.",
     "没有这个工作表（{}）。请检查 --sheet。"},
    {TavrelReasonBrokenSheet, "broken_sheet_xml",
     "The sheet's XML is broken at {}. Open it in Excel, let Excel repair it and save again.",
     "工作表的 XML 在 {} 处损坏。请用 Excel 打开并修复后重新保存。"},
    {TavrelReasonBadRowNumber, "bad_row_number",
     "A row number of the sheet is not valid ({}). Open it in Excel and save again.",
     "工作表中有无效的行号（{}）。请在 Excel 中打开后重新保存。"},
    {TavrelReasonCannotWrite, "cannot_write",
     "The copy cannot be written ({}). Check that the folder exists and is writable and that "
     "the output is not open in another program.",
     "无法写入副本（{}）。请检查文件夹是否存在、是否可写，以及输出文件是否被其他程序打开。"},
    {TavrelReasonBrokenPart, "broken_part",
     "A part the copy is built from cannot be read whole ({}): its XML is damaged or in an "
     "encoding this tool cannot read. Open the workbook in Excel and save it again.",
     "无法完整读取生成副本所需的部件（{}）：其 XML 已损坏或编码无法读取。请在 Excel 中打开该工作簿"
     "并重新保存。"},
}};

const reason_entry* find_reason(int32_t code) {
    for (const reason_entry& entry : kReasons) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

std::string with_detail(std::string_view text, std::string_view detail) {
    std::string out(text);
    if (const size_t slot = out.find("{}"); slot != std::string::npos) {
        out.replace(slot, 2, detail.empty() ? std::string_view("?") : detail);
    }
    return out;
}

std::string english_result(int32_t result, const messages::message_context& context) {
    std::string text;
    switch (result) {
        case FilterOk:
            text.append("Filtered the workbook.\n\n").append(context.output_path);
            break;
        case FilterOpenFailed:
            text = "Cannot open the workbook; choose a valid *.xlsx file.";
            break;
        case FilterRowsFailed:
            text.append("Cannot read sheet ").append(context.sheet_text).append(".");
            break;
        case FilterBadColumn:
            text.append("Column \"").append(context.column).append("\" is not valid.");
            break;
        case FilterNoSheetName:
            text = "Cannot get the sheet's name.";
            break;
        case FilterSaveFailed:
            text = "Saving the workbook failed.";
            break;
        default:
            text = "exFilter returned " + std::to_string(result);
    }
    return text;
}

}  // namespace

std::string result_text(language lang, int32_t result, const messages::message_context& context) {
    if (lang == language::en) return english_result(result, context);
    auto message = messages::result_message(result, context);
    if (!message) return "exFilter returned " + std::to_string(result);
    std::erase(*message, '\r');
    return std::move(*message);
}

std::string reason_text(language lang, int32_t reason, std::string_view detail) {
    const reason_entry* entry = find_reason(reason);
    if (!entry) return {};
    return with_detail(lang == language::zh ? entry->zh : entry->en, detail);
}

std::string_view reason_name(int32_t reason) {
    const reason_entry* entry = find_reason(reason);
    return entry ? entry->name : std::string_view();
}

std::string summary_text(language lang, const batch_totals& totals) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", totals.seconds);
    if (lang == language::zh) {
        return (totals.dry_run ? "已检查（试运行） " : "已保存 ") + std::to_string(totals.saved) +
               " 个，失败 " + std::to_string(totals.failed) + " 个，跳过 " +
               std::to_string(totals.skipped) + " 个，用时 " + seconds + " 秒\n";
    }
    return std::to_string(totals.saved) + (totals.dry_run ? " checked (dry run), " : " saved, ") +
           std::to_string(totals.failed) + " failed, " + std::to_string(totals.skipped) +
           " skipped, " + seconds + " s\n";
}

std::string stats_text(language lang, const TavrelFilterStats& stats, bool dry_run) {
    const std::string rows = std::to_string(stats.rowsWalked);
    const std::string cells = std::to_string(stats.cellsChanged);
    const std::string characters = std::to_string(stats.charactersRemoved);
    if (lang == language::zh) {
        return std::string(dry_run ? "试运行，未写入任何文件：" : "") + "遍历 " + rows + " 行，" +
               (dry_run ? "将更改 " : "更改了 ") + cells + " 个单元格，删除 " + characters +
               " 个字符。\n";
    }
    return std::string(dry_run ? "Dry run, nothing written: " : "") + rows + " rows walked, " +
           cells + (dry_run ? " cells would change, " : " cells changed, ") + characters +
           " characters removed.\n";
}

std::string change_text(std::string_view sheet, std::string_view cell, std::string_view before,
                        std::string_view after) {
    // quoted, so that empty texts and edge spaces show; line breaks kept on one line
    const auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else {
                out += c;
            }
        }
        return out + "\"";
    };
    return "  " + std::string(sheet) + "!" + std::string(cell) + ": " + quoted(before) + " -> " +
           quoted(after) + "\n";
}

}  // namespace tavrel::cli
