/*
 * Returns one rectangle per Qt screen, with right and bottom found as left plus width and top plus
 * height.
 */
#include "platform/Monitors.h"

#include <QGuiApplication>
#include <QScreen>

std::vector<WindowRect> MonitorRects() {
  std::vector<WindowRect> rects;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    rects.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
  }
  return rects;
}
