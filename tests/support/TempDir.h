#pragma once
#include <filesystem>
#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Points XDG_CONFIG_HOME at a temporary directory for the object's lifetime,
// with helpers to write the device map there.
class ConfigHome {
 public:
  ConfigHome();
  ~ConfigHome();
  const std::filesystem::path& Path() const { return dir_.Path(); }
  // Writes "MIRVAL update/devices.conf" with the given text.
  void WriteDeviceMap(const std::string& text) const;
  std::filesystem::path SettingsFile() const { return Path() / "MIRVAL update.ini"; }

 private:
  TempDir dir_;
  std::string saved_;
  bool hadValue_ = false;
};

std::string ReadFileText(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, const std::string& text);
