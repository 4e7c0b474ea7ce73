// Private-profile files of the user: a bare file name lives in the user's
// application-data folder, which a standard account can write. Until that
// file exists, the one of the same name in the Windows directory (where
// earlier versions kept it) is read instead, and the first write starts from
// a copy of it, so that settings carry over once.
#include <windows.h>
// <windows.h> maps this name to WriteProfileStringA; here it is ours.
#undef WriteProfileString

#include <vector>

#include "platform/Profile.h"
#include "platform/win/Folders.h"

namespace {

// No profile value can hold a line break, so this default tells a missing
// key from an empty value.
constexpr char kMissing[] = "\n";

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file of earlier versions, when there is one and the user's own file is
// not there yet.
std::optional<std::string> CarriedOverFile(const std::string& file) {
  const std::string own = ProfilePath(file);
  const std::string folder = WindowsFolder();
  if (folder.empty() || GetFileAttributesA(own.c_str()) != INVALID_FILE_ATTRIBUTES) return std::nullopt;
  const std::string old = folder + "\\" + file;
  if (old == own || !FileExists(old)) return std::nullopt;
  return old;
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::string& file, const std::string& section,
                                             const std::string& key) {
  const std::string path = CarriedOverFile(file).value_or(ProfilePath(file));
  std::vector<char> buffer(256);
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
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
  const std::string path = ProfilePath(file);
  // Every other key and section of the old file comes along; should the copy
  // fail, the write still goes to the user's own file.
  if (const auto old = CarriedOverFile(file)) CopyFileA(old->c_str(), path.c_str(), TRUE);
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != 0;
}

std::string ProfilePath(const std::string& file) {
  std::string folder = AppDataFolder();
  if (folder.empty()) folder = WindowsFolder();
  if (folder.empty()) return file;
  return folder + "\\" + file;
}
