#include "app/Placement.h"

#include <cstddef>
#include <cstdint>

namespace {

int64_t Overhang(const WindowRect& r, const WindowRect& m) {
  int64_t sum = 0;
  if (r.left < m.left) sum += int64_t{m.left} - r.left;
  if (r.right > m.right) sum += int64_t{r.right} - m.right;
  if (r.top < m.top) sum += int64_t{m.top} - r.top;
  if (r.bottom > m.bottom) sum += int64_t{r.bottom} - m.bottom;
  return sum;
}

void MoveBy(int32_t& low, int32_t& high, int32_t delta) {
  low += delta;
  high += delta;
}

}  // namespace

void FitToMonitor(WindowRect& rect, const std::vector<WindowRect>& monitors) {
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

void FitWindowToMonitor(WindowGeometry& window, const std::vector<WindowRect>& monitors) {
  WindowRect rect{window.Left(), window.Top(), window.Left() + window.Width(),
                  window.Top() + window.Height()};
  FitToMonitor(rect, monitors);
  window.SetLeft(rect.left);
  window.SetWidth(rect.right - rect.left);
  window.SetTop(rect.top);
  window.SetHeight(rect.bottom - rect.top);
}
