/*
 * Maps a Windows path onto this file system, drive by drive.
 */
#include "platform/Paths.h"

#include "platform/linux/DeviceMap.h"

std::string NativePath(const std::string& windowsPath) {
  std::string rest = windowsPath;
  std::string root;
  if (rest.size() >= 2 && rest[1] == ':') {
    const std::string drive = rest.substr(0, 2);
    // An unmapped C: becomes "/" and any other unmapped drive "", so "C:\a\b" gives "/a/b" and
    // "D:\x" gives "/x".
    root = MappedDevice(drive).value_or(drive == "c:" || drive == "C:" ? "/" : "");
    rest.erase(0, 2);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (!root.empty() && root.back() == '/' && !rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return root + rest;
}
