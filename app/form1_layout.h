// Form1's controls as data, in creation order: what each is, where it lies in design units,
// how it looks and what it says.
#pragma once

#include <windows.h>

#include <array>

#include "control_ids.h"
#include "toolkit.h"

namespace tavrel::app {

enum class control_kind { textbox, button, progress_bar, label, frame, timer };

struct control_design {
    control_kind kind;
    control_id id;
    const wchar_t* name;
    design_rect rect;
    DWORD style;
    const wchar_t* text;
    const char* font_text;  // empty: no font
    ColorSpec text_color;
    ColorSpec background;
};

inline constexpr wchar_t kForm1ClassName[] = L"Tavrel_Form1";
inline constexpr wchar_t kForm1Caption[] = L"Tavrel";
inline constexpr DWORD kForm1ExStyle = 0x00010110;  // control parent, window edge, accepts files
inline constexpr DWORD kForm1Style = 0x86CA0000;    // popup, caption, system menu, minimise box
inline constexpr int kForm1Width = 575;
inline constexpr int kForm1Height = 194;
inline constexpr UINT kTimer1IntervalMs = 333;

inline constexpr char kRegularFont[] = "Microsoft YaHei,9,0";
inline constexpr char kBoldFont[] = "Microsoft YaHei,11,1";
inline constexpr DWORD kTextBoxStyle = 0x54811081;   // border, tab stop, centred, auto-scroll
inline constexpr DWORD kPathBoxStyle = 0x54811880;   // border, tab stop, read-only, auto-scroll
inline constexpr DWORD kButtonStyle = 0x54000F00;    // push button, centred, no tab stop
inline constexpr DWORD kProgressStyle = 0x54000000;  // neither smooth nor marquee

inline const ColorSpec kWindowText = ColorSpec::system(COLOR_WINDOWTEXT);
inline const ColorSpec kWindow = ColorSpec::system(COLOR_WINDOW);
inline const ColorSpec kDefault = ColorSpec::none();

inline const std::array<control_design, kControlCount> kForm1Controls = {{
    {control_kind::textbox,
     IDC_TEXT1,
     L"Text1",
     {103, 19, 357, 29},
     kPathBoxStyle,
     L"",
     kRegularFont,
     kWindowText,
     kWindow},
    {control_kind::textbox,
     IDC_TEXT2,
     L"Text2",
     {119, 69, 45, 27},
     kTextBoxStyle,
     L"1",
     kBoldFont,
     kWindowText,
     kWindow},
    {control_kind::textbox,
     IDC_TEXT3,
     L"Text3",
     {233, 69, 58, 27},
     kTextBoxStyle,
     L"A",
     kBoldFont,
     kWindowText,
     kWindow},
    {control_kind::textbox,
     IDC_TEXT4,
     L"Text4",
     {387, 69, 72, 27},
     kTextBoxStyle,
     L"5",
     kBoldFont,
     kWindowText,
     kWindow},
    {control_kind::label,
     IDC_LABEL1,
     L"Label1",
     {15, 23, 120, 29},
     0,
     L"过滤表格文件：",
     kRegularFont,
     kWindowText,
     kDefault},
    {control_kind::button,
     IDC_COMMAND1,
     L"Command1",
     {478, 18, 76, 30},
     kButtonStyle,
     L"选择",
     kRegularFont,
     kDefault,
     kDefault},
    {control_kind::label,
     IDC_LABEL2,
     L"Label2",
     {14, 74, 116, 35},
     0,
     L"过滤第几个工作表：",
     kRegularFont,
     kWindowText,
     kDefault},
    {control_kind::label,
     IDC_LABEL3,
     L"Label3",
     {187, 74, 67, 28},
     0,
     L"过滤列：",
     kRegularFont,
     kWindowText,
     kDefault},
    {control_kind::button,
     IDC_COMMAND2,
     L"Command2",
     {478, 67, 76, 30},
     kButtonStyle,
     L"过滤",
     kRegularFont,
     kDefault,
     kDefault},
    {control_kind::progress_bar,
     IDC_PROGRESS1,
     L"Progress1",
     {12, 120, 542, 28},
     kProgressStyle,
     L"",
     "",
     kDefault,
     kDefault},
    {control_kind::label,
     IDC_LABEL4,
     L"Label4",
     {306, 74, 97, 23},
     0,
     L"过滤小于字号：",
     kRegularFont,
     kWindowText,
     kDefault},
    {control_kind::frame,
     IDC_FRAME1,
     L"Frame1",
     {3, -2, 561, 161},
     0,
     L"",
     kRegularFont,
     kWindowText,
     kDefault},
    {control_kind::timer, IDC_TIMER1, L"Timer1", {}, 0, L"", "", kDefault, kDefault},
}};

inline const ColorSpec kFrame1Border = ColorSpec::system(COLOR_BTNSHADOW);

}  // namespace tavrel::app
