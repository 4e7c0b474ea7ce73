/*
 * Gathers every monitor's full rectangle through EnumDisplayMonitors, whose callback appends to
 * the vector passed as its LPARAM.
 */
#include <windows.h>

#include "platform/Monitors.h"

namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoA(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    reinterpret_cast<std::vector<WindowRect>*>(data)->push_back({r.left, r.top, r.right, r.bottom});
  }
  // TRUE continues the enumeration, so a failed info query only skips that monitor.
  return TRUE;
}

}  // namespace

std::vector<WindowRect> MonitorRects() {
  std::vector<WindowRect> rects;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&rects));
  return rects;
}
