#pragma once
// The device map entry that lets the updater find unitsim's terminal.
#include <optional>
#include <string>

namespace unitsim {

// Writes or replaces the line "COMn = path" in a device map file, keeping
// its other lines; the file is replaced whole. Returns an error text or nothing.
std::optional<std::string> WriteDeviceMapEntry(const std::string& file, int com,
                                               const std::string& path);

}  // namespace unitsim
