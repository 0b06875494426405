#include "detail_text.h"

#include <array>
#include <utility>

namespace tavrel::cli {
namespace {

using phrase = std::pair<std::string_view, std::string_view>;

// Whole details: the engine's own and the usual system errors (strerror and Windows texts).
constexpr std::array<phrase, 18> kWhole = {{
    {"the workbook has no worksheet", "工作簿中没有工作表"},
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

// Endings the engine puts after a part's name.
constexpr std::array<phrase, 5> kPartEndings = {{
    {" (two entries of one part name)", "（同一部件名有两个条目）"},
    {" (encrypted)", "（已加密）"},
    {" (compression method)", "（压缩方式无法读取）"},
    {" (CRC-32)", "（CRC-32 校验不符）"},
    {" (Deflate)", "（压缩数据已损坏）"},
}};

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "sheet 9: REST" (a sheet of a pass over several), "line L, column C" and "N sheet(s)".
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
    if (take_prefix(text, "the workbook has ") && text.ends_with(" sheet(s)")) {
        text.remove_suffix(std::string_view(" sheet(s)").size());
        return "工作簿只有 " + std::string(text) + " 个工作表";
    }
    if (take_prefix(text, "no worksheet part for ")) {
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            text = text.substr(1, text.size() - 2);
        }
        return "找不到工作表“" + std::string(text) + "”的内容";
    }
    if (take_prefix(text, "the path is longer than ") && text.ends_with(" bytes")) {
        text.remove_suffix(std::string_view(" bytes").size());
        return "路径超过 " + std::string(text) + " 字节";
    }
    if (const size_t at = text.rfind(", line "); at != std::string_view::npos) {
        std::string_view place = text.substr(at + 7);
        const size_t comma = place.find(", column ");
        if (comma != std::string_view::npos) {
            return std::string(text.substr(0, at)) + "，第 " + std::string(place.substr(0, comma)) +
                   " 行第 " + std::string(place.substr(comma + 9)) + " 列";
        }
    }
    for (const auto& [english, chinese] : kPartEndings) {
        if (text.ends_with(english)) {
            return std::string(text.substr(0, text.size() - english.size())) + std::string(chinese);
        }
    }
    return std::string(text);
}

}  // namespace

std::string chinese_detail(std::string_view detail) {
    return translated(detail);
}

}  // namespace tavrel::cli
