// Control ids of Form1, in creation order; a windowless part's id finds its record.
#pragma once

namespace tavrel::app {

enum control_id : int {
    IDC_TEXT1 = 102,
    IDC_TEXT2 = 103,
    IDC_TEXT3 = 104,
    IDC_TEXT4 = 105,
    IDC_LABEL1 = 106,
    IDC_COMMAND1 = 107,
    IDC_LABEL2 = 108,
    IDC_LABEL3 = 109,
    IDC_COMMAND2 = 110,
    IDC_PROGRESS1 = 111,
    IDC_LABEL4 = 112,
    IDC_FRAME1 = 113,
    IDC_TIMER1 = 114,
};

constexpr int kFirstControlId = IDC_TEXT1;
constexpr int kControlCount = IDC_TIMER1 - IDC_TEXT1 + 1;

}  // namespace tavrel::app
