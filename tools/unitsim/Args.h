#pragma once
// unitsim's command line.
#include <optional>
#include <string>
#include <vector>

#include "tools/unitsim/Config.h"

namespace unitsim {

// Reads the command line (without the program name). Returns an error text,
// or nothing when the options are good.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, Config& config);
std::string Usage();

}  // namespace unitsim
