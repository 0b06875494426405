#include "result_messages.h"

#include <array>

namespace tavrel::messages {
namespace {

constexpr std::string_view kSavedPrefix = "过滤表格成功。\r\n\r\n";
constexpr std::string_view kOpenFailed = "打开xlsx文件失败，请选择正确的 *.xlsx 文件。 ";
constexpr std::string_view kRowsFailedBefore = "获取第  ";
constexpr std::string_view kRowsFailedAfter = "  个表格失败。";
constexpr std::string_view kBadColumnBefore = "获取表格列";
constexpr std::string_view kBadColumnAfter = "    失败。";
constexpr std::string_view kNoSheetName = "获取表格名称失败。";
constexpr std::string_view kSaveFailed = "保存xlsx文件失败。";

constexpr std::array<std::string_view, 6> kResultNames = {
    "FilterOk",        "FilterOpenFailed",  "FilterRowsFailed",
    "FilterBadColumn", "FilterNoSheetName", "FilterSaveFailed",
};

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text.append(a).append(b).append(c);
    return text;
}

}  // namespace

std::optional<std::string> result_message(int32_t result, const message_context& context) {
    switch (result) {
        case 0:
            return joined(kSavedPrefix, context.output_path);
        case 1:
            return std::string(kOpenFailed);
        case 2:
            return joined(kRowsFailedBefore, context.sheet_text, kRowsFailedAfter);
        case 3:
            return joined(kBadColumnBefore, context.column, kBadColumnAfter);
        case 4:
            return std::string(kNoSheetName);
        case 5:
            return std::string(kSaveFailed);
        default:
            return std::nullopt;
    }
}

std::string_view result_name(int32_t result) {
    if (result < 0 || result >= static_cast<int32_t>(kResultNames.size())) return {};
    return kResultNames[static_cast<size_t>(result)];
}

}  // namespace tavrel::messages
