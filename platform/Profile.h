#pragma once
// Private-profile (INI) file access by a bare file name; the platform decides
// the directory. Every call goes to the file: nothing is cached.
#include <optional>
#include <string>

// The value of key in section, or nothing when the file, section or key is
// missing. Section and key names match case-insensitively.
std::optional<std::string> ReadProfileString(const std::string& file, const std::string& section,
                                             const std::string& key);

// Writes key = value into section, keeping every other line of the file and
// creating the file (and its directory) when missing. False when it fails.
bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value);

// Where the platform keeps the file of that bare name (for messages and tests).
std::string ProfilePath(const std::string& file);
