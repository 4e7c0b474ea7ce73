/*
 * Creates a private temporary directory that is removed with its contents, and points
 * XDG_CONFIG_HOME at one while a ConfigHome lives, restoring the earlier value or its absence
 * afterwards.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirval-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, hence the writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

ConfigHome::ConfigHome() {
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
    saved_ = old;
    hadValue_ = true;
  }
  setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
}

ConfigHome::~ConfigHome() {
  if (hadValue_)
    setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

void ConfigHome::WriteDeviceMap(const std::string& text) const {
  std::filesystem::create_directories(Path() / "MIRVAL update");
  WriteFileText(Path() / "MIRVAL update" / "devices.conf", text);
}
