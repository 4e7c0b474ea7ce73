#include "gui/win/Controls.h"

#include <string>

HFONT TahomaFont(int pixelHeight) {
  return CreateFontA(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
}

HICON ProgramIcon() {
  static HICON icon = [] {
    constexpr int kSize = 32;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP color = CreateCompatibleBitmap(screen, kSize, kSize);
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
    ReleaseDC(nullptr, screen);

    const POINT bolt[] = {{18, 3}, {8, 18}, {15, 18}, {12, 29}, {24, 12}, {17, 12}};
    const RECT all{0, 0, kSize, kSize};

    // Colour: black outside the tile (the mask makes it transparent there).
    HGDIOBJ old = SelectObject(dc, color);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HBRUSH blue = CreateSolidBrush(RGB(0x1d, 0x4e, 0x89));
    HBRUSH yellow = CreateSolidBrush(RGB(0xff, 0xc8, 0x2e));
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, blue);
    RoundRect(dc, 1, 1, 32, 32, 12, 12);
    SelectObject(dc, yellow);
    Polygon(dc, bolt, 6);

    // Mask: white (transparent) outside the tile, black on it.
    SelectObject(dc, mask);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    RoundRect(dc, 1, 1, 32, 32, 12, 12);

    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(blue);
    DeleteObject(yellow);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON made = CreateIconIndirect(&info);
    DeleteObject(color);
    DeleteObject(mask);
    return made;
  }();
  return icon;
}

void RegisterFormClass(const char* className, WNDPROC proc) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = ProgramIcon();
  wc.hIconSm = ProgramIcon();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  RegisterClassExA(&wc);  // fails harmlessly when the class is already there
}

SIZE OuterSize(DWORD style, DWORD exStyle, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

HWND CreateChild(HWND parent, const char* className, const char* text, DWORD style, int left,
                 int top, int width, int height, int id, HFONT font) {
  // Clipped by its siblings, so that where controls overlap the one created
  // first (the upper one) stays whole.
  HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                               left, top, width,
                               height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), nullptr);
  if (font) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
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

}  // namespace

HWND CreateLabel(HWND parent, const char* text, int left, int top, HFONT font) {
  HWND label = CreateChild(parent, "STATIC", text, SS_LEFT | SS_NOPREFIX, left, top, 1, 1, -1, font);
  SizeToText(label);
  return label;
}

void SetLabelText(HWND label, const char* text) {
  SetWindowTextA(label, text);
  SizeToText(label);
}

HWND CreateBevel(HWND parent, int left, int top, int width, int height) {
  // A half-sunken border: shadow on the top and left, light on the bottom and
  // right, which on a 2-pixel line is exactly a lowered bevel.
  return CreateChild(parent, "STATIC", "", SS_SUNKEN, left, top, width, height, -1, nullptr);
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
