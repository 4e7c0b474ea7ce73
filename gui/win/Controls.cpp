#include "gui/win/Controls.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "gui/win/Dpi.h"

HICON ProgramIcon(int size) {
  // Shared: the system keeps one copy per size and frees it with the program.
  auto* icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kProgramIconId),
                                             IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
  return icon ? icon : LoadIconA(nullptr, IDI_APPLICATION);
}

void RegisterFormClass(const char* className, WNDPROC proc) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
  wc.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  RegisterClassExA(&wc);  // fails harmlessly when the class is already there
}

namespace {

void SizeToText(HWND label) {
  const int length = GetWindowTextLengthA(label);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(label, text.data(), length + 1);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), length, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(GetParent(label), nullptr, TRUE);
}

// The window class and style of each kind of control.
const char* ClassOf(forms::Kind kind) {
  switch (kind) {
    case forms::Kind::kButton: return "BUTTON";
    case forms::Kind::kComboBox: return "COMBOBOX";
    case forms::Kind::kProgressBar: return PROGRESS_CLASSA;
    case forms::Kind::kLabel:
    case forms::Kind::kBevel: break;
  }
  return "STATIC";
}

DWORD StyleOf(const forms::Control& control) {
  DWORD style = 0;
  switch (control.kind) {
    case forms::Kind::kButton: style = BS_PUSHBUTTON; break;
    case forms::Kind::kComboBox: style = CBS_DROPDOWN | WS_VSCROLL; break;
    case forms::Kind::kLabel: style = SS_LEFT | SS_NOPREFIX; break;
    // A half-sunken border: shadow on the top and left, light on the bottom
    // and right, which on a 2-pixel line is exactly a lowered bevel.
    case forms::Kind::kBevel: style = SS_SUNKEN; break;
    case forms::Kind::kProgressBar: break;
  }
  if (forms::TakesFocus(control.kind) && control.tabOrder >= 0) style |= WS_TABSTOP;
  return style;
}

// The drop-down list shows eight entries below the closed selector.
constexpr int kListEntries = 8;

}  // namespace

FormControls::~FormControls() {
  for (const MadeFont& made : fonts_) DeleteObject(made.font);
}

HFONT FormControls::Font(const forms::Font& font) {
  const int height = forms::Scaled(font.height, dpi_);
  for (const MadeFont& made : fonts_)
    if (made.height == height && std::strcmp(made.face, font.face) == 0) return made.font;
  HFONT made = CreateFontA(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, font.face);
  fonts_.push_back({height, font.face, made});
  return made;
}

HWND FormControls::Add(HWND parent, const forms::Control& control, int id) {
  // Clipped by its siblings, so that where controls overlap the one created
  // first (the upper one) stays whole.
  HWND child = CreateWindowExA(0, ClassOf(control.kind), control.caption,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | StyleOf(control), 0, 0, 1, 1,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), nullptr);
  if (control.kind == forms::Kind::kProgressBar) SendMessageA(child, PBM_SETRANGE32, 0, 100);
  controls_.emplace_back(&control, child);
  Place(child, control);
  return child;
}

void FormControls::LayOut(int dpi) {
  if (dpi != dpi_) {
    // The fonts of the old DPI stay until the controls have the new ones.
    std::vector<MadeFont> old;
    old.swap(fonts_);
    dpi_ = dpi;
    for (const auto& [control, child] : controls_) Place(child, *control);
    for (const MadeFont& made : old) DeleteObject(made.font);
  } else {
    for (const auto& [control, child] : controls_) Place(child, *control);
  }
}

void FormControls::Place(HWND child, const forms::Control& control) {
  const forms::Rect r = forms::Scaled(control.rect, dpi_);
  if (control.kind != forms::Kind::kBevel && control.kind != forms::Kind::kProgressBar)
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(Font(control.font)), FALSE);
  constexpr UINT kKeep = SWP_NOZORDER | SWP_NOACTIVATE;
  switch (control.kind) {
    case forms::Kind::kLabel:
      SetWindowPos(child, nullptr, r.left, r.top, 0, 0, kKeep | SWP_NOSIZE);
      SizeToText(child);
      break;
    case forms::Kind::kComboBox: {
      // The height given to a drop-down list includes its open list.
      const int item = forms::Scaled(control.itemHeight, dpi_);
      const int dropped = r.height + kListEntries * item + 2;
      SetWindowPos(child, nullptr, r.left, r.top, r.width, dropped, kKeep);
      // The closed selector has the table's height: its edit field takes what
      // the frame leaves of that. Versions differ in how the field's height
      // maps to the closed height, so the request is corrected until it fits.
      auto closedHeight = [child] {
        RECT closed{};
        GetWindowRect(child, &closed);
        return static_cast<int>(closed.bottom - closed.top);
      };
      const LRESULT field = SendMessageA(child, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
      int request = static_cast<int>(field);
      for (int attempt = 0; attempt < 4 && field > 0; ++attempt) {
        const int height = closedHeight();
        if (height == r.height) break;
        request += r.height - height;
        SendMessageA(child, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), request);
        SetWindowPos(child, nullptr, 0, 0, r.width, dropped, kKeep | SWP_NOMOVE);
      }
      // The entries' height is set on the list itself: the combo box passes
      // it on only for lists that it draws through its owner.
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      if (GetComboBoxInfo(child, &info) && info.hwndList)
        SendMessageA(info.hwndList, LB_SETITEMHEIGHT, 0, item);
      else
        SendMessageA(child, CB_SETITEMHEIGHT, 0, item);
      break;
    }
    default:
      SetWindowPos(child, nullptr, r.left, r.top, r.width, r.height, kKeep);
      break;
  }
}

SIZE FormOuterSize(const forms::Form& form, DWORD style, DWORD exStyle, int dpi) {
  return OuterSizeForDpi(style, exStyle, forms::Scaled(form.clientWidth, dpi),
                         forms::Scaled(form.clientHeight, dpi), dpi);
}

void ApplyDpiChange(HWND window, const forms::Form& form, FormControls& controls, WPARAM wParam,
                    LPARAM lParam) {
  const int dpi = HIWORD(wParam);
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
  const SIZE outer = FormOuterSize(form, style, exStyle, dpi);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  controls.LayOut(dpi);
  InvalidateRect(window, nullptr, TRUE);
}

void SetLabelText(HWND label, const char* text) {
  SetWindowTextA(label, text);
  SizeToText(label);
}

void ShowExceptionBox(const char* message) {
  // Titled with the program's name, as the standard box of a GUI toolkit is.
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string title = path;
  if (const auto slash = title.find_last_of("\\/"); slash != std::string::npos) title.erase(0, slash + 1);
  if (const auto dot = title.rfind('.'); dot != std::string::npos) title.erase(dot);
  MessageBoxA(nullptr, message, title.c_str(), MB_OK | MB_ICONERROR);
}
