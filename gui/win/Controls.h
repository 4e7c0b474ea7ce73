#pragma once
// What the program's two Win32 windows share: their controls built from the
// windows' tables at the monitor's DPI, the icon, window classes and the
// exception box.
#include <windows.h>

#include <exception>
#include <utility>
#include <vector>

#include "app/Forms.h"

// A form's controls as built from its table, laid out at one DPI.
class FormControls {
 public:
  FormControls() = default;
  ~FormControls();
  FormControls(const FormControls&) = delete;
  FormControls& operator=(const FormControls&) = delete;

  // Creates the control as a child of parent with the given id, in the
  // order of the calls (which is the tab order), and places it at Dpi().
  HWND Add(HWND parent, const forms::Control& control, int id = -1);

  // Places every control, sets its font and sizes the labels to their text,
  // at dpi.
  void LayOut(int dpi);
  int Dpi() const { return dpi_; }

  // The font of the table at the current DPI; made once per height.
  HFONT Font(const forms::Font& font);

 private:
  void Place(HWND child, const forms::Control& control);

  int dpi_ = forms::kDesignDpi;
  std::vector<std::pair<const forms::Control*, HWND>> controls_;
  struct MadeFont {
    int height;
    const char* face;
    HFONT font;
  };
  std::vector<MadeFont> fonts_;
};

// Outer size of the form's window at dpi: its client area scaled from the
// table, and the frame that the system draws at that DPI.
SIZE FormOuterSize(const forms::Form& form, DWORD style, DWORD exStyle, int dpi);

// WM_DPICHANGED: the window keeps its place, as the system suggests it, and
// takes the form's client size and its controls' layout at the new DPI.
void ApplyDpiChange(HWND window, const forms::Form& form, FormControls& controls, WPARAM wParam,
                    LPARAM lParam);

// The program's icon resource (16, 32 and 48 pixels: a spark on a blue tile)
// at size x size pixels; the system's program icon where it is missing.
inline constexpr int kProgramIconId = 1;
HICON ProgramIcon(int size);

// A window class of that name for the program's top-level windows:
// button-face background, the program's icon, and proc.
void RegisterFormClass(const char* className, WNDPROC proc);

// Sets a label's text and sizes it to the text.
void SetLabelText(HWND label, const char* text);

// The standard exception box for an error that escapes an event handler.
void ShowExceptionBox(const char* message);

// Runs a window's message handler, showing any error that escapes it in the
// exception box instead of letting it unwind through the system's frames.
template <typename Handler>
LRESULT Guarded(Handler&& handler) {
  try {
    return handler();
  } catch (const std::exception& e) {
    ShowExceptionBox(e.what());
  } catch (...) {
    ShowExceptionBox("");
  }
  return 0;
}

// The window procedure's work for a window whose creation parameter is its
// owning object: remembers the handle in the owner and hands every message to
// the owner's handler, guarded. Messages before WM_NCCREATE go to the default.
template <typename Owner>
LRESULT RouteToOwner(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, HWND Owner::*handle,
                     LRESULT (Owner::*handler)(UINT, WPARAM, LPARAM)) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Owner*>(create->lpCreateParams)->*handle = hwnd;
  }
  auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!owner) return DefWindowProcA(hwnd, message, wParam, lParam);
  return Guarded([&] { return (owner->*handler)(message, wParam, lParam); });
}
