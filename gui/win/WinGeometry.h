/*
 * Reads and sets a window's outer rectangle through GetWindowRect and SetWindowPos, and the macro
 * forwards a class's WindowGeometry overrides to these for one handle. Each setter reads the
 * current rectangle for the values it keeps, so changing the left edge leaves top and size as they
 * were.
 */
#pragma once
#include <windows.h>

#include "app/WindowGeometry.h"

// Outer (frame included) geometry of a top-level window, as GetWindowRect
// reports it in screen pixels.
namespace win_geometry {

inline RECT Outer(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}
inline int32_t Left(HWND w) { return Outer(w).left; }
inline int32_t Top(HWND w) { return Outer(w).top; }
// Width and height come from the rectangle's edges: left 100 and right 740 give 640.
inline int32_t Width(HWND w) { const RECT r = Outer(w); return r.right - r.left; }
inline int32_t Height(HWND w) { const RECT r = Outer(w); return r.bottom - r.top; }

// The setters change neither the z-order nor activation, for the window or its owner.
constexpr UINT kKeep = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
// SWP_NOSIZE makes the zero width and height ignored; SetWidth and SetHeight use SWP_NOMOVE the
// same way.
inline void SetLeft(HWND w, int32_t left) { SetWindowPos(w, nullptr, left, Top(w), 0, 0, kKeep | SWP_NOSIZE); }
inline void SetTop(HWND w, int32_t top) { SetWindowPos(w, nullptr, Left(w), top, 0, 0, kKeep | SWP_NOSIZE); }
inline void SetWidth(HWND w, int32_t width) { SetWindowPos(w, nullptr, 0, 0, width, Height(w), kKeep | SWP_NOMOVE); }
inline void SetHeight(HWND w, int32_t height) { SetWindowPos(w, nullptr, 0, 0, Width(w), height, kKeep | SWP_NOMOVE); }

}  // namespace win_geometry

// Forwards WindowGeometry to a window's outer geometry.
#define MIRVAL_WIN_GEOMETRY(hwnd)                                              \
  int32_t Left() const override { return win_geometry::Left(hwnd); }           \
  int32_t Top() const override { return win_geometry::Top(hwnd); }             \
  int32_t Width() const override { return win_geometry::Width(hwnd); }         \
  int32_t Height() const override { return win_geometry::Height(hwnd); }       \
  void SetLeft(int32_t v) override { win_geometry::SetLeft(hwnd, v); }         \
  void SetTop(int32_t v) override { win_geometry::SetTop(hwnd, v); }           \
  void SetWidth(int32_t v) override { win_geometry::SetWidth(hwnd, v); }       \
  void SetHeight(int32_t v) override { win_geometry::SetHeight(hwnd, v); }
