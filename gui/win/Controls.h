#pragma once
// What the program's two Win32 windows share: fonts, the icon, the label and
// bevel controls, window classes and the exception box.
#include <windows.h>

#include <exception>

// A "Tahoma" font with the given character height in pixels.
HFONT TahomaFont(int pixelHeight);

// The program's 32 x 32 icon, drawn rather than loaded so that it needs no
// file: a spark on a blue tile. Made once, kept until the process ends.
HICON ProgramIcon();

// A window class of that name for the program's top-level windows:
// button-face background, the program's icon, and proc.
void RegisterFormClass(const char* className, WNDPROC proc);

// Outer size of a window whose client area is width x height.
SIZE OuterSize(DWORD style, DWORD exStyle, int width, int height);

HWND CreateChild(HWND parent, const char* className, const char* text, DWORD style, int left,
                 int top, int width, int height, int id, HFONT font);

// A label at (left, top) that sizes itself to its text.
HWND CreateLabel(HWND parent, const char* text, int left, int top, HFONT font);
// Sets a label's text and sizes it to the text.
void SetLabelText(HWND label, const char* text);

// A lowered bevel line (or box) at the given place.
HWND CreateBevel(HWND parent, int left, int top, int width, int height);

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
