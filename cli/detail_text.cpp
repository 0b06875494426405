#include "detail_text.h"

#include <array>
#include <optional>
#include <utility>

namespace tavrel::cli {
namespace {

using phrase = std::pair<std::string_view, std::string_view>;

// Whole details: the engine's own and the usual system errors (strerror and Windows texts).
constexpr std::array<phrase, 21> kWhole = {{
    {"the workbook has no worksheet", "工作簿中没有工作表"},
    {"not a regular file", "不是普通文件"},
    {"the file ended before its size was read", "文件在读完之前变短了"},
    {"the path names no file", "路径没有指明文件"},
    {"is a directory", "这是一个文件夹"},
    {"it is the source file", "它就是源文件"},
    {"No such file or directory", "文件或文件夹不存在"},
    {"Permission denied", "没有权限"},
    {"Read-only file system", "文件系统是只读的"},
    {"No space left on device", "磁盘空间不足"},
    {"Disk quota exceeded", "超出磁盘配额"},
    {"Is a directory", "这是一个文件夹"},
    {"Not a directory", "路径中有一部分不是文件夹"},
    {"File name too long", "文件名太长"},
    {"Input/output error", "读写设备出错"},
    {"Device or resource busy", "设备或资源正忙"},
    {"Too many levels of symbolic links", "符号链接层数过多"},
    {"Operation not permitted", "不允许该操作"},
    {"Access is denied.", "拒绝访问。"},
    {"The system cannot find the file specified.", "系统找不到指定的文件。"},
    {"The system cannot find the path specified.", "系统找不到指定的路径。"},
}};

// What the engine says in parentheses after a part's name and place: what is wrong there.
constexpr std::array<phrase, 12> kPartNotes = {{
    {"two entries of one part name", "同一部件名有两个条目"},
    {"encrypted", "已加密"},
    {"compression method", "压缩方式无法读取"},
    {"CRC-32", "CRC-32 校验不符"},
    {"Deflate", "压缩数据已损坏"},
    {"shares bytes with another entry", "与另一个条目共用数据"},
    {"missing", "不存在"},
    {"not a table", "不是表格"},
    {"its range does not read", "范围无法读取"},
    {"a row count does not read", "行数无法读取"},
    {"its encoding cannot be read", "字符编码无法读取"},
    {"too large to be read", "太大，无法读取"},
}};

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool take_suffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.remove_suffix(suffix.size());
    return true;
}

// A note after a part: a known one, "line L, column C" or a missing relationship; nothing for
// any other.
std::optional<std::string> translated_note(std::string_view note) {
    for (const auto& [english, chinese] : kPartNotes) {
        if (note == english) return std::string(chinese);
    }
    if (take_prefix(note, "line ")) {
        const size_t comma = note.find(", column ");
        if (comma != std::string_view::npos) {
            return "第 " + std::string(note.substr(0, comma)) + " 行第 " +
                   std::string(note.substr(comma + 9)) + " 列";
        }
    }
    if (take_prefix(note, "table relationship ") && take_suffix(note, " missing")) {
        if (note.size() >= 2 && note.front() == '"' && note.back() == '"') {
            note = note.substr(1, note.size() - 2);
        }
        return "找不到表格的关系“" + std::string(note) + "”";
    }
    return std::nullopt;
}

// "PART at byte N (NOTE)", either of its last two pieces absent: the form of a detail about a
// part. Nothing when the note is not one known.
std::optional<std::string> translated_place(std::string_view text) {
    std::string note;
    if (text.ends_with(")")) {
        const size_t open = text.rfind(" (");
        if (open == std::string_view::npos) return std::nullopt;
        const auto known = translated_note(text.substr(open + 2, text.size() - open - 3));
        if (!known) return std::nullopt;
        note = "（" + *known + "）";
        text = text.substr(0, open);
    }
    std::string place;
    if (const size_t at = text.rfind(" at byte "); at != std::string_view::npos) {
        place = " 第 " + std::string(text.substr(at + 9)) + " 字节处";
        text = text.substr(0, at);
    }
    if (note.empty() && place.empty()) return std::nullopt;
    return std::string(text) + place + note;
}

// "sheet 9: REST" (a sheet of a pass over several), "N sheet(s)" and the forms above.
std::string translated(std::string_view text) {
    for (const auto& [english, chinese] : kWhole) {
        if (text == english) return std::string(chinese);
    }
    if (take_prefix(text, "sheet ")) {
        const size_t colon = text.find(": ");
        if (colon != std::string_view::npos) {
            return "第 " + std::string(text.substr(0, colon)) + " 个工作表：" +
                   translated(text.substr(colon + 2));
        }
        return "工作表 " + std::string(text);
    }
    if (take_prefix(text, "the workbook has ") && take_suffix(text, " sheet(s)")) {
        return "工作簿只有 " + std::string(text) + " 个工作表";
    }
    if (take_prefix(text, "no worksheet part for ")) {
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            text = text.substr(1, text.size() - 2);
        }
        return "找不到工作表“" + std::string(text) + "”的内容";
    }
    if (take_prefix(text, "the path is longer than ") && take_suffix(text, " bytes")) {
        return "路径超过 " + std::string(text) + " 字节";
    }
    if (auto place = translated_place(text)) return *place;
    return std::string(text);
}

}  // namespace

std::string chinese_detail(std::string_view detail) {
    return translated(detail);
}

}  // namespace tavrel::cli
