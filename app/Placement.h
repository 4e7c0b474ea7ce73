#pragma once
#include <vector>

#include "app/WindowGeometry.h"
#include "platform/WindowRect.h"

// Moves the rectangle onto the monitor it sticks out of least, then cuts it to
// that monitor's size. Ties go to the monitor listed first.
void FitToMonitor(WindowRect& rect, const std::vector<WindowRect>& monitors);

// Fits a window to a monitor and applies the result: left, width, top, height.
void FitWindowToMonitor(WindowGeometry& window, const std::vector<WindowRect>& monitors);
