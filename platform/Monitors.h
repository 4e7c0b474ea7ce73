#pragma once
#include <vector>

#include "platform/WindowRect.h"

// Every monitor's full rectangle (not its work area), in the platform's list order.
std::vector<WindowRect> MonitorRects();
