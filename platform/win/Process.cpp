#include <windows.h>

#include <vector>

#include "platform/Process.h"

std::string ExecutablePath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return std::string(path.data(), n);
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

// Windows keeps a running executable's file in place: its path is the file.
std::string OwnExecutableFile() { return ExecutablePath(); }

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return ".";
  std::vector<char> path(size);
  const DWORD n = GetCurrentDirectoryA(size, path.data());
  if (n == 0 || n >= size) return ".";
  return std::string(path.data(), n);
}
