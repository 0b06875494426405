#include "run_inputs.h"

#include <gtest/gtest.h>

#include "number_parsing.h"
#include "result_messages.h"

namespace tavrel::app {
namespace {

TEST(run_inputs, sheet_box_below_one_is_corrected_and_index_is_zero_based) {
    for (const char16_t* text : {u"", u"0", u"-3", u"abc", u"  "}) {
        EXPECT_TRUE(sheet_number_needs_correction(parse_integer_text(text)));
    }
    EXPECT_FALSE(sheet_number_needs_correction(parse_integer_text(u"2.9")));
    EXPECT_EQ(sheet_index_from_number(parse_integer_text(u"2.9")), 1);
    EXPECT_EQ(sheet_index_from_number(1), 0);
    EXPECT_EQ(sheet_index_from_number(INT32_MIN), INT32_MAX);  // wraps, never overflows
}

TEST(result_messages, each_result_has_its_text) {
    const messages::message_context context{"D:\\data\\book_已过滤.xlsx", "3", "AB"};
    EXPECT_EQ(messages::result_message(0, context),
              "过滤表格成功。\r\n\r\nD:\\data\\book_已过滤.xlsx");
    EXPECT_EQ(messages::result_message(1, context),
              "打开xlsx文件失败，请选择正确的 *.xlsx 文件。 ");
    EXPECT_EQ(messages::result_message(2, context), "获取第  3  个表格失败。");
    EXPECT_EQ(messages::result_message(3, context), "获取表格列AB    失败。");
    EXPECT_EQ(messages::result_message(4, context), "获取表格名称失败。");
    EXPECT_EQ(messages::result_message(5, context), "保存xlsx文件失败。");
    EXPECT_EQ(messages::result_message(3, {}), "获取表格列    失败。");
    EXPECT_EQ(messages::result_message(6, context), std::nullopt);
    EXPECT_EQ(messages::result_message(-1, context), std::nullopt);
}

}  // namespace
}  // namespace tavrel::app
