#pragma once
// The program's two windows, each described once: the client area, the font
// and every control (kind, name, caption, rectangle, font, tab order, role),
// laid out at 96 pixels per inch. Both toolkits build their windows from these
// tables; the Windows build scales them to the monitor's DPI.
#include <cstdint>
#include <span>
#include <string_view>

#include "text/Texts.h"

namespace forms {

// Pixels per inch that every length below is given at.
inline constexpr int32_t kDesignDpi = 96;

// A length of the tables at dpi pixels per inch, rounded to the nearest pixel.
constexpr int32_t Scaled(int32_t length, int32_t dpi) {
  const int64_t product = static_cast<int64_t>(length) * dpi;
  const int64_t half = kDesignDpi / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / kDesignDpi
                                           : -((-product + half) / kDesignDpi));
}

enum class Kind { kButton, kComboBox, kLabel, kBevel, kProgressBar };

// What a control is for, as far as the toolkits treat it differently.
enum class Role {
  kAction,       // a button whose click does the window's work
  kCancel,       // the button that Escape presses; it closes the window
  kComSelector,  // the editable list of COM ports
  kText,         // a label that sizes itself to its text
  kLine,         // a lowered bevel line
  kProgress,     // the progress bar, 0 to 100
};

struct Rect {
  int32_t left, top, width, height;
  constexpr bool operator==(const Rect&) const = default;
};

// A rectangle of the tables at dpi pixels per inch: position and size each
// scaled and rounded alone.
Rect Scaled(const Rect& rect, int32_t dpi);

// A character height in pixels (the height of the letters, not of the line).
struct Font {
  int32_t height;
  const char* face;
};

inline constexpr Font kFormFont{11, "Tahoma"};
inline constexpr Font kLargeFont{19, "Tahoma"};

struct Control {
  Kind kind;
  const char* name;
  const char* caption;  // the initial text; empty for none
  Rect rect;            // for a label its size for the caption in the given font
  Font font;
  int32_t tabOrder;     // -1 for controls outside the tab order
  Role role;
  int32_t textRoom = 0;    // a label: the widest its text may grow
  int32_t itemHeight = 0;  // a list: the height of one entry
};

// Buttons and lists take the keyboard focus; labels, lines and the progress
// bar never do, whatever their place in the tab order.
constexpr bool TakesFocus(Kind kind) { return kind == Kind::kButton || kind == Kind::kComboBox; }

struct Form {
  const char* name;
  const char* caption;
  int32_t clientWidth, clientHeight;
  Font font;
  std::span<const Control* const> controls;  // in creation order: tab order first
};

// The control of the form with that name; the first one when none has it.
const Control& ControlNamed(const Form& form, std::string_view name);

// The main window, TForm1.
inline constexpr Control kButtonUpload{Kind::kButton, "ButtonUpload", texts::kButtonUpload,
                                       {136, 9, 267, 25}, kFormFont, 0, Role::kAction};
inline constexpr Control kComboBoxComPort{Kind::kComboBox, "ComboBoxComPort", texts::kComSelectorText,
                                          {24, 12, 106, 21}, kFormFont, 1, Role::kComSelector,
                                          0, 13};
inline constexpr Control kLabelStep1{Kind::kLabel, "LabelInfo1", texts::kStep1, {53, 47, 271, 23},
                                     kLargeFont, -1, Role::kText, 271};
inline constexpr Control kLabelStep2{Kind::kLabel, "LabelInfo2", texts::kStep2, {55, 76, 181, 23},
                                     kLargeFont, -1, Role::kText, 181};
inline constexpr Control kLabelStep3{Kind::kLabel, "LabelInfo3", texts::kStep3, {53, 105, 190, 23},
                                     kLargeFont, -1, Role::kText, 190};
inline constexpr Control kBevel1{Kind::kBevel, "Bevel1", "", {246, 119, 132, 2}, kFormFont, -1, Role::kLine};
inline constexpr Control kBevel2{Kind::kBevel, "Bevel2", "", {376, 40, 2, 80}, kFormFont, -1, Role::kLine};
inline constexpr Control kBevel3{Kind::kBevel, "Bevel3", "", {29, 37, 2, 52}, kFormFont, -1, Role::kLine};
inline constexpr Control kBevel4{Kind::kBevel, "Bevel4", "", {29, 88, 20, 2}, kFormFont, -1, Role::kLine};

inline constexpr const Control* kMainControls[] = {
    &kButtonUpload, &kComboBoxComPort, &kLabelStep1, &kLabelStep2, &kLabelStep3,
    &kBevel1,       &kBevel2,          &kBevel3,     &kBevel4};
inline constexpr Form kMainForm{"TForm1", texts::kMainCaption, 411, 145, kFormFont, kMainControls};

// The upload dialog, TUpload. LabelInfo1 stands beside the Cancel button, so
// its text may reach only up to it; the others may take the dialog's width.
inline constexpr Control kButtonCancel{Kind::kButton, "ButtonCancel", texts::kButtonCancel,
                                       {331, 82, 97, 25}, kFormFont, 0, Role::kCancel};
inline constexpr Control kProgressBar{Kind::kProgressBar, "ProgressBar", "", {8, 16, 420, 32},
                                      kFormFont, 1, Role::kProgress};
inline constexpr Control kLabelInfo{Kind::kLabel, "LabelInfo", texts::kLabelPlaceholder,
                                    {8, 60, 45, 13}, kFormFont, -1, Role::kText, 436 - 8 - 8};
inline constexpr Control kLabelInfo1{Kind::kLabel, "LabelInfo1", texts::kLabelPlaceholder,
                                     {8, 84, 78, 23}, kLargeFont, -1, Role::kText, 331 - 8 - 4};
inline constexpr Control kLabelInfo2{Kind::kLabel, "LabelInfo2", texts::kLabelPlaceholder,
                                     {8, 111, 78, 23}, kLargeFont, -1, Role::kText, 436 - 8 - 8};

inline constexpr const Control* kUploadControls[] = {&kButtonCancel, &kProgressBar, &kLabelInfo,
                                                     &kLabelInfo1, &kLabelInfo2};
inline constexpr Form kUploadForm{"Upload", texts::kUploadCaption, 436, 142, kFormFont, kUploadControls};

}  // namespace forms
