#include "app/Placement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// Edges in 64 bits: a stored position near the ends of the 32-bit range plus
// the window's size, and the moves and overhangs computed from it, must not
// wrap. The result always lies on a monitor or is the input unchanged, so it
// fits 32 bits again.
struct Rect64 {
  int64_t left, top, right, bottom;
};

int64_t Overhang(const Rect64& r, const WindowRect& m) {
  int64_t sum = 0;
  if (r.left < m.left) sum += m.left - r.left;
  if (r.right > m.right) sum += r.right - m.right;
  if (r.top < m.top) sum += m.top - r.top;
  if (r.bottom > m.bottom) sum += r.bottom - m.bottom;
  return sum;
}

void MoveBy(int64_t& low, int64_t& high, int64_t delta) {
  low += delta;
  high += delta;
}

void Fit(Rect64& rect, const std::vector<WindowRect>& monitors) {
  if (monitors.empty()) return;
  int64_t best = 1000000000;
  size_t chosen = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t overhang = Overhang(rect, monitors[i]);
    if (overhang < best) {
      best = overhang;
      chosen = i;
    }
  }
  if (best == 0) return;

  const WindowRect& m = monitors[chosen];
  if (rect.right > m.right) MoveBy(rect.left, rect.right, m.right - rect.right);
  if (rect.bottom > m.bottom) MoveBy(rect.top, rect.bottom, m.bottom - rect.bottom);
  if (rect.left < m.left) MoveBy(rect.left, rect.right, m.left - rect.left);
  if (rect.top < m.top) MoveBy(rect.top, rect.bottom, m.top - rect.top);
  if (rect.right > m.right) rect.right = m.right;
  if (rect.bottom > m.bottom) rect.bottom = m.bottom;
}

int32_t To32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

}  // namespace

void FitToMonitor(WindowRect& rect, const std::vector<WindowRect>& monitors) {
  Rect64 r{rect.left, rect.top, rect.right, rect.bottom};
  Fit(r, monitors);
  rect = {To32(r.left), To32(r.top), To32(r.right), To32(r.bottom)};
}

void FitWindowToMonitor(WindowGeometry& window, const std::vector<WindowRect>& monitors) {
  const int64_t left = window.Left();
  const int64_t top = window.Top();
  Rect64 r{left, top, left + window.Width(), top + window.Height()};
  Fit(r, monitors);
  window.SetLeft(To32(r.left));
  window.SetWidth(To32(r.right - r.left));
  window.SetTop(To32(r.top));
  window.SetHeight(To32(r.bottom - r.top));
}
