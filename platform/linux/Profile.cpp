// Placeholder: the settings file lands with its own change.
#include "platform/Profile.h"
std::optional<std::string> ReadProfileString(const std::string&, const std::string&, const std::string&) { return std::nullopt; }
bool WriteProfileString(const std::string&, const std::string&, const std::string&, const std::string&) { return true; }
std::string ProfilePath(const std::string& file) { return file; }
