#include <windows.h>
// <windows.h> maps this name to WriteProfileStringA; here it is ours.
#undef WriteProfileString

#include <vector>

#include "platform/Profile.h"

namespace {

// No profile value can hold a line break, so this default tells a missing
// key from an empty value.
constexpr char kMissing[] = "\n";

}  // namespace

std::optional<std::string> ReadProfileString(const std::string& file, const std::string& section,
                                             const std::string& key) {
  std::vector<char> buffer(256);
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file.c_str());
    if (n + 1 < buffer.size()) {
      std::string value(buffer.data(), n);
      if (value == kMissing) return std::nullopt;
      return value;
    }
    buffer.resize(buffer.size() * 2);  // cut short: try again with more room
  }
}

bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

std::string ProfilePath(const std::string& file) {
  char directory[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(directory, sizeof directory);
  if (n == 0 || n >= sizeof directory) return file;
  return std::string(directory) + "\\" + file;
}
