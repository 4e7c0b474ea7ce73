#pragma once
// Stand-ins for the windowed parts of the platform layer, for tests that run
// the core without a display: error boxes are recorded, monitors are set.
#include <string>
#include <vector>

#include "platform/WindowRect.h"

namespace fake {

// Texts of the error boxes shown since the last Reset(), in order.
extern std::vector<std::string> errorBoxes;
// What MonitorRects() reports.
extern std::vector<WindowRect> monitors;
// Called while an error box is "open", before it returns (may be empty).
extern void (*onErrorBox)(const std::string& text);

void Reset();

}  // namespace fake
