/*
 * Rewrites a device map so that it holds exactly one entry for the given COM port. Existing lines
 * are read first, with a missing file read as empty, and any earlier entry for the same port is
 * dropped. The new "COMn = path" line goes at the end. The result is written to a temporary file
 * that is then renamed over the map. An error text is returned on failure, and nothing on success.
 */
#include "tools/unitsim/DeviceMap.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace unitsim {

std::optional<std::string> WriteDeviceMapEntry(const std::string& file, int com,
                                               const std::string& path) {
  const std::string name = "COM" + std::to_string(com);
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      // Drop an earlier entry for the same port.
      std::string key = line.substr(0, line.find('='));
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      size_t first = key.find_first_not_of(" \t");
      key = first == std::string::npos ? "" : key.substr(first);
      // Upper-casing the key lets "com3 = ..." match the name "COM3".
      for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      // A line without '=' is always kept, whatever its text.
      if (line.find('=') != std::string::npos && key == name) continue;
      lines.push_back(line);
    }
  }
  lines.push_back(name + " = " + path);

  std::error_code ec;
  const std::filesystem::path target(file);
  // A failure to create the directories is ignored here; it shows up when the temporary file
  // cannot be written.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return "cannot write " + temp;
    }
  }
  // The rename replaces the old map only after the whole text has been written, and a failed
  // rename removes the temporary file.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return "cannot replace " + file;
  }
  return std::nullopt;
}

}  // namespace unitsim
