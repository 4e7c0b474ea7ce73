/*
 * Finds this program's own file and the working directory, falling back to "/proc/self/exe" and
 * "." when a lookup fails.
 */
#include "platform/Process.h"

#include <unistd.h>

#include <filesystem>

std::string ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("/proc/self/exe") : path.string();
}

std::string OwnExecutableFile() { return "/proc/self/exe"; }

std::string CurrentDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string(".") : path.string();
}
