#include "texts.h"

#include <tavrel/engine.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "code_points.h"
#include "detail_text.h"

namespace tavrel::cli {
namespace {

// One reason in both languages. "{}" in a text stands for the detail.
struct reason_entry {
    int32_t code;
    std::string_view name;
    std::string_view en;
    std::string_view zh;
};

constexpr std::array<reason_entry, 24> kReasons = {{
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
     "The workbook is encrypted with a password. Give it with --password-file FILE, "
     "--password-stdin or the TAVREL_PASSWORD variable.",
     "工作簿已用密码加密。请用 --password-file 文件、--password-stdin 或环境变量 "
     "TAVREL_PASSWORD 提供密码。"},
    {TavrelReasonWrongPassword, "wrong_password",
     "The password given does not open this workbook. Check the password.",
     "所给密码打不开该工作簿。请检查密码。"},
    {TavrelReasonUnsupportedEncryption, "unsupported_encryption",
     "The workbook is encrypted in a way this tool cannot read. Save it again in Excel with "
     "\"Encrypt with Password\".",
     "工作簿的加密方式无法读取。请在 Excel 中用“用密码进行加密”重新保存。"},
    {TavrelReasonDamagedEncryption, "damaged_encryption",
     "The encrypted workbook is damaged or was changed after it was encrypted ({}). Get the "
     "file again.",
     "加密的工作簿已损坏，或在加密后被改动（{}）。请重新获取该文件。"},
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
    {TavrelReasonNoSuchSheet, "no_such_sheet",
     "There is no such sheet ({}). Check --sheet: sheets count from 1, in the order of their "
     "tabs.",
     "没有这个工作表（{}）。请检查 --sheet：工作表按标签顺序从 1 开始计数。"},
    {TavrelReasonBrokenSheet, "broken_sheet_xml",
     "The sheet's XML is broken: {}. Open it in Excel, let Excel repair it and save again.",
     "工作表的 XML 已损坏：{}。请用 Excel 打开并修复后重新保存。"},
    {TavrelReasonBadRowNumber, "bad_row_number",
     "A row number of the sheet is not valid: {}. Open it in Excel and save again.",
     "工作表中有无效的行号：{}。请在 Excel 中打开后重新保存。"},
    {TavrelReasonCannotWrite, "cannot_write",
     "The copy cannot be written ({}). Check that the folder exists and is writable and that "
     "the output is not open in another program.",
     "无法写入副本（{}）。请检查文件夹是否存在、是否可写，以及输出文件是否被其他程序打开。"},
    {TavrelReasonBrokenPart, "broken_part",
     "A part the copy is built from cannot be read whole: {}. Its XML is damaged or in an "
     "encoding this tool cannot read. Open the workbook in Excel and save it again.",
     "无法完整读取生成副本所需的部件：{}。其 XML 已损坏或编码无法读取。请在 Excel 中打开该工作簿"
     "并重新保存。"},
    {kReasonReplacesInput, "cannot_write",
     "The copy would replace {}, another input of this command. Name only one of them, or "
     "write the copies elsewhere with --output-dir.",
     "副本会覆盖本命令的另一个输入文件 {}。请只给出其中一个，或用 --output-dir 把副本写到别处。"},
    {kReasonSharedOutput, "cannot_write",
     "Another input of this command is saved to the same copy, {}. Filter them in separate "
     "runs, or rename one of them.",
     "本命令的另一个输入文件也会保存为同一个副本 {}。请分开过滤，或重命名其中一个。"},
    {kReasonOpenDocument, "opendocument",
     "It is an OpenDocument spreadsheet (.ods). Open it in LibreOffice, Excel or WPS and save "
     "it as .xlsx.",
     "这是 OpenDocument 电子表格（.ods）。请用 LibreOffice、Excel 或 WPS 打开并另存为 .xlsx。"},
    {kReasonWpsSpreadsheet, "wps_spreadsheet",
     "It is a WPS spreadsheet (.et). Open it in WPS and save it as .xlsx.",
     "这是 WPS 表格文件（.et）。请用 WPS 打开并另存为 .xlsx。"},
    {kReasonNumbers, "numbers",
     "It is an Apple Numbers document. In Numbers choose File > Export To > Excel, then filter "
     "the .xlsx.",
     "这是 Apple Numbers 文稿。请在 Numbers 中选择“文件 > 导出为 > Excel”，再过滤导出的 .xlsx。"},
    {kReasonTextTable, "text_table",
     "It is a text table (CSV): it holds no fonts, so nothing in it has a size to filter by. "
     "Open it in Excel or WPS and save it as .xlsx if it must be one.",
     "这是文本表格（CSV），其中没有字体和字号，无法按字号过滤。如需处理，请用 Excel 或 WPS 打开并"
     "另存为 .xlsx。"},
}};

// A copy refused because the folder (or an earlier copy in it) may not be written to.
constexpr reason_entry kReadOnlyFolder = {
    TavrelReasonCannotWrite, "cannot_write",
    "The copy cannot be written ({}): the folder, or an earlier copy in it, is read-only to you. "
    "Write the copies elsewhere with --output-dir DIR.",
    "无法写入副本（{}）：该文件夹或其中已有的副本不可写。请用 --output-dir 把副本写到别处。"};

// Advice for failures the engine gives no reason for.
std::string_view advice_without_reason(language lang, int32_t result) {
    const bool zh = lang == language::zh;
    switch (result) {
        case FilterOpenFailed:
            return zh ? "请确认它是 Excel 能打开的 .xlsx 工作簿。"
                      : "Check that it is an .xlsx workbook that Excel opens.";
        case FilterRowsFailed:
            return zh ? "请检查 --sheet：工作表按标签顺序从 1 开始计数。"
                      : "Check --sheet: sheets count from 1, in the order of their tabs.";
        case FilterBadColumn:
            return zh ? "列字母应为 A 到 XFD，大小写均可；多列写作 A,C:E。"
                      : "Column letters run from A to XFD, in either case; several are written "
                        "A,C:E.";
        case FilterNoSheetName:
            return zh ? "该位置的工作表没有名称。请在 Excel 中为它命名后重新保存工作簿。"
                      : "The sheet at that position has no name. Open the workbook in Excel, "
                        "name the sheet and save it again.";
        case FilterSaveFailed:
            return zh ? "请检查文件夹是否存在且可写。"
                      : "Check that the folder exists and is writable.";
        default:
            return {};
    }
}

bool is_permission_error(std::string_view detail) {
    return detail == "Permission denied" || detail == "Read-only file system" ||
           detail == "Access is denied.";
}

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
    switch (result) {
        case FilterOk:
            return "Filtered the workbook.\n\n" + std::string(context.output_path);
        case FilterOpenFailed:
            return "Cannot open the workbook; choose a valid *.xlsx file.";
        case FilterRowsFailed:
            return "Cannot read sheet " + std::string(context.sheet_text) + ".";
        case FilterBadColumn:
            return "Column \"" + std::string(context.column) + "\" is not valid.";
        case FilterNoSheetName:
            return "Cannot get the sheet's name.";
        case FilterSaveFailed:
            return "Saving the workbook failed.";
        default:
            return "exFilter returned " + std::to_string(result);
    }
}

// The window's messages in its words, laid out for a terminal: no padding spaces, the column
// quoted so that an empty one shows.
std::string chinese_result(int32_t result, const messages::message_context& context) {
    switch (result) {
        case FilterOk:
            return "过滤表格成功。\n\n" + std::string(context.output_path);
        case FilterOpenFailed:
            return "打开 xlsx 文件失败，请选择正确的 *.xlsx 文件。";
        case FilterRowsFailed:
            return "获取第 " + std::string(context.sheet_text) + " 个表格失败。";
        case FilterBadColumn:
            return "获取表格列“" + std::string(context.column) + "”失败。";
        case FilterNoSheetName:
            return "获取表格名称失败。";
        case FilterSaveFailed:
            return "保存 xlsx 文件失败。";
        default:
            return "exFilter 返回了 " + std::to_string(result);
    }
}

std::string count_text(int64_t n) {
    return grouped_count(n);
}

// "1 cell", "3 cells": English counts with their noun.
std::string counted(int64_t n, std::string_view noun) {
    return count_text(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// A cell kept or a sheet passed over, for people and for scripts.
struct notice_entry {
    int32_t code;
    std::string_view name;
    std::string_view en;
    std::string_view zh;
};

constexpr std::array<notice_entry, 2> kKept = {{
    {TavrelKeptTableHeader, "table_header", "a header cell of the table", "表格的标题单元格"},
    {TavrelKeptTableTotals, "table_totals", "a totals cell of the table", "表格的汇总单元格"},
}};

constexpr std::array<notice_entry, 5> kSkippedSheets = {{
    {TavrelSkippedChartSheet, "chartsheet", "a chart sheet", "图表工作表"},
    {TavrelSkippedDialogSheet, "dialogsheet", "a dialog sheet", "对话框工作表"},
    {TavrelSkippedMacroSheet, "macrosheet", "a macro sheet", "宏表"},
    {TavrelSkippedNoRelationship, "no_relationship", "no relationship leads to its part",
     "没有指向其部件的关系"},
    {TavrelSkippedOtherType, "other_type", "its relationship is of another type",
     "其关系属于其他类型"},
}};

template <size_t N>
const notice_entry* find_notice(const std::array<notice_entry, N>& entries, int32_t code) {
    for (const notice_entry& entry : entries) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

std::string grouped_count(int64_t n) {
    std::string digits = std::to_string(n < 0 ? 0 : n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

bool is_output_reason(int32_t reason) {
    return reason == TavrelReasonCannotWrite || reason == kReasonReplacesInput ||
           reason == kReasonSharedOutput;
}

std::string result_text(language lang, int32_t result, const messages::message_context& context) {
    return lang == language::zh ? chinese_result(result, context) : english_result(result, context);
}

std::string reason_text(language lang, int32_t result, int32_t reason, std::string_view detail) {
    if (result == FilterOk) return {};
    const reason_entry* entry = find_reason(reason);
    if (!entry) return std::string(advice_without_reason(lang, result));
    if (reason == TavrelReasonCannotWrite && is_permission_error(detail)) entry = &kReadOnlyFolder;
    if (lang == language::zh) return with_detail(entry->zh, chinese_detail(detail));
    return with_detail(entry->en, detail);
}

std::string_view reason_name(int32_t reason) {
    const reason_entry* entry = find_reason(reason);
    return entry ? entry->name : std::string_view();
}

std::string summary_text(language lang, const batch_totals& totals) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", totals.seconds);
    if (lang == language::zh) {
        return (totals.dry_run ? "已检查（试运行）" : "已保存 ") + std::to_string(totals.saved) +
               " 个，失败 " + std::to_string(totals.failed) + " 个，跳过 " +
               std::to_string(totals.skipped) + " 个，用时 " + seconds + " 秒\n";
    }
    return std::to_string(totals.saved) + (totals.dry_run ? " checked (dry run), " : " saved, ") +
           std::to_string(totals.failed) + " failed, " + std::to_string(totals.skipped) +
           " skipped, " + seconds + " s\n";
}

std::string stats_text(language lang, const TavrelFilterStats& stats, int64_t cells_emptied,
                       size_t columns, bool dry_run) {
    // the engine counts each sheet's rows times the columns: shown as rows × columns
    const auto per_sheet = static_cast<int64_t>(std::max<size_t>(columns, 1));
    const int64_t rows = stats.rowsWalked / per_sheet;
    const std::string times = per_sheet > 1 ? " × " + std::to_string(per_sheet) : "";
    const std::string cells = count_text(stats.cellsChanged);
    const std::string characters = count_text(stats.charactersRemoved);
    const std::string emptied = count_text(cells_emptied);
    if (lang == language::zh) {
        std::string text = dry_run ? "试运行，未写入任何文件：" : "";
        text += "遍历 " + count_text(rows) + " 行" + (per_sheet > 1 ? times + " 列" : "") + "，" +
                (dry_run ? "将更改 " : "更改了 ") + cells + " 个单元格";
        if (cells_emptied > 0) text += "（其中 " + emptied + " 个被清空）";
        text += "，删除 " + characters + " 个字符。";
        if (stats.cellsKept > 0) {
            text += "保留了 " + count_text(stats.cellsKept) + " 个表格标题或汇总单元格。";
        }
        return text + "\n";
    }
    std::string text = dry_run ? "Dry run, nothing written: " : "";
    text += counted(rows, "row") + (per_sheet > 1 ? times + " columns" : "") + " walked, " +
            counted(stats.cellsChanged, "cell") + (dry_run ? " would change" : " changed");
    if (cells_emptied > 0) text += " (" + emptied + (dry_run ? " would be emptied)" : " emptied)");
    text += ", " + counted(stats.charactersRemoved, "character") + " removed.";
    if (stats.cellsKept > 0) {
        text += " " + counted(stats.cellsKept, "table header or totals cell") + " kept.";
    }
    return text + "\n";
}

std::string emptied_text(language lang, int64_t cells_emptied, bool as_shown, bool dry_run) {
    if (cells_emptied <= 0) return {};
    const std::string n = count_text(cells_emptied);
    if (lang == language::zh) {
        std::string text =
            n + (dry_run ? " 个单元格将失去全部文字：" : " 个单元格失去了全部文字：");
        text += as_shown ? "其中每段文字都小于最小字号。"
                         : "它们是纯文本、数字，或文字段没有自己的字号，或小于最小字号；--as-shown "
                           "按显示的字号计算这些文字。";
        return text + "--dry-run --list-changes 可先列出每处更改。\n";
    }
    std::string text = counted(cells_emptied, "cell") +
                       (dry_run ? " would lose all their text: " : " lost all their text: ");
    text += as_shown ? "every run of it is below the minimum; "
                     : "they are plain text or numbers, or their runs have no size of their own "
                       "or are below the minimum; --as-shown counts such text at the size it is "
                       "shown, ";
    return text + "--dry-run --list-changes shows every change first.\n";
}

std::string skipped_cells_text(language lang, int64_t cells_skipped) {
    if (cells_skipped <= 0) return {};
    if (lang == language::zh) {
        return count_text(cells_skipped) +
               " 个单元格保持原样：其文字无法读取或写入（保留的文字超过单元格可容纳的长度，"
               "或所在工作表的单元格无法读取）。\n";
    }
    return counted(cells_skipped, "cell") +
           " left as they were: their text could not be read or written (the text kept is longer "
           "than a cell holds, or the sheet's cells cannot be read).\n";
}

std::string no_workbook_in_folder_text(language lang, std::string_view folder) {
    const std::string shown = shown_path(folder);
    if (lang == language::zh) {
        return "警告：文件夹 " + shown +
               " 中没有可过滤的工作簿（.xlsx、.xlsm、.xltx、.xltm；锁定文件 ~$… "
               "和已过滤的副本会被跳过）。\n";
    }
    return "warning: the folder " + shown +
           " holds no workbook to filter (.xlsx, .xlsm, .xltx, .xltm; lock files ~$… and "
           "filtered copies are skipped).\n";
}

std::string output_dir_not_a_folder_text(language lang, std::string_view output_dir) {
    const std::string shown = shown_path(output_dir);
    if (lang == language::zh) {
        return "--output-dir " + shown + " 不是文件夹（该位置已有同名文件）。\n" +
               "请为副本另选一个文件夹（不存在时会自动创建）。\n";
    }
    return "--output-dir " + shown + " is not a folder (a file stands in its place).\n" +
           "Choose a folder for the copies (it is made when missing).\n";
}

std::string shown_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        char32_t code;
        const size_t length =
            static_cast<uint8_t>(path[i]) < 0x80 ? 1 : text::read_utf8(path, i, code);
        if (length == 0) {
            const auto byte = static_cast<uint8_t>(path[i]);
            out.append("\\x").push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
            ++i;
            continue;
        }
        out.append(path.substr(i, length));
        i += length;
    }
    return out;
}

std::string change_text(std::string_view sheet, std::string_view cell, std::string_view before,
                        std::string_view after) {
    // quoted, so that empty texts and edge spaces show; line breaks kept on one line, and every
    // other control character (U+0000 among them) shown as its code, so that the text is seen
    // whole and none reaches the terminal as a command
    const auto quoted = [](std::string_view text) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out = "\"";
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            unsigned code = c;
            if (c == 0xC2 && i + 1 < text.size() &&
                static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                code = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F
            } else if (c >= 0x20 && c != 0x7F) {
                out += text[i];
                continue;
            }
            if (code == '\n') {
                out += "\\n";
            } else if (code == '\r') {
                out += "\\r";
            } else if (code == '\t') {
                out += '\t';
            } else {
                out += "\\u00";
                out += kHex[code >> 4];
                out += kHex[code & 0xF];
            }
        }
        return out + "\"";
    };
    return "  " + std::string(sheet) + "!" + std::string(cell) + ": " + quoted(before) + " -> " +
           quoted(after) + "\n";
}

std::string kept_text(language lang, std::string_view sheet, std::string_view cell, int32_t why,
                      std::string_view table) {
    const notice_entry* entry = find_notice(kKept, why);
    const std::string place = "  " + std::string(sheet) + "!" + std::string(cell);
    if (lang == language::zh) {
        return place + "：保留，" + std::string(table) + " 中" +
               std::string(entry ? entry->zh : "表格的单元格") + "\n";
    }
    return place + ": kept, " + std::string(entry ? entry->en : "a cell of the table") + " " +
           std::string(table) + "\n";
}

std::string_view kept_name(int32_t why) {
    const notice_entry* entry = find_notice(kKept, why);
    return entry ? entry->name : std::string_view();
}

std::string skipped_sheet_text(language lang, std::string_view sheet, int32_t why) {
    const notice_entry* entry = find_notice(kSkippedSheets, why);
    if (lang == language::zh) {
        return "已跳过工作表“" + std::string(sheet) + "”（不是普通工作表：" +
               std::string(entry ? entry->zh : "类型未知") + "）。\n";
    }
    return "Passed over sheet \"" + std::string(sheet) + "\", which is not a worksheet: " +
           std::string(entry ? entry->en : "of an unknown kind") + ".\n";
}

std::string_view skipped_sheet_name(int32_t why) {
    const notice_entry* entry = find_notice(kSkippedSheets, why);
    return entry ? entry->name : std::string_view();
}

}  // namespace tavrel::cli
