// The windowed platform calls, inert: benchmarks run without a display.
#include <string>
#include <vector>

#include "platform/ErrorBox.h"
#include "platform/Monitors.h"

void ShowErrorBox(const std::string&) {}
std::vector<WindowRect> MonitorRects() { return {{0, 0, 1920, 1080}}; }

#include "platform/Resource.h"

std::optional<std::span<const uint8_t>> FindResourceBytes(const char*, const char*) { return std::nullopt; }
