/*
 * Passes paths through unchanged and looks up the application-data and Windows folders, giving
 * empty strings on failure.
 */
#include "platform/Paths.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win/Folders.h"

// Windows names are the names of the files themselves.
std::string NativePath(const std::string& windowsPath) { return windowsPath; }

std::string AppDataFolder() {
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                              folder)))
    return {};
  return folder;
}

std::string WindowsFolder() {
  char folder[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(folder, sizeof folder);
  // A count at or above the buffer size means the path did not fit.
  if (n == 0 || n >= sizeof folder) return {};
  return folder;
}
