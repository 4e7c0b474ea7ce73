#pragma once
// The build an end-to-end case runs against: the Linux (Qt) program started
// natively, or the Windows program (MinGW) started under Wine. Everything
// that differs between the two lives here: how the program is started, where
// a COM port leads, where the settings file and the maker-mode marker are.
// The case tables are the same for both.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

enum class Build { kLinux, kWine };

inline const char* BuildName(Build build) { return build == Build::kLinux ? "Linux" : "Wine"; }
inline void PrintTo(Build build, std::ostream* os) { *os << BuildName(build); }

// Both builds, for value-parameterized suites.
inline const std::vector<Build> kBuilds = {Build::kLinux, Build::kWine};

// Why this build cannot run here (the text a skipped case shows), or nothing.
// The Wine build needs build-win's executables (or MIRVAL_WINDOWS_BUILD_DIR)
// and the prefix that scripts/test-windows.sh prepares (or MIRVAL_WINEPREFIX);
// MIRVAL_SKIP_WINDOWS=1 turns it off.
std::optional<std::string> Unavailable(Build build);

// The Windows build's directory.
std::string WindowsBuildDirectory();

// Skips the current test when its build cannot run here.
#define SKIP_UNLESS_AVAILABLE(build)                                             \
  do {                                                                           \
    if (const auto why = Unavailable(build)) GTEST_SKIP() << *why;               \
  } while (0)

class Target {
 public:
  // A clean state for one case: no settings file, no COM port mapped, maker
  // mode off. The Wine build's session is started with its desktop on x and
  // ended, with every process in it, when the object goes.
  Target(Build build, const XvfbServer& x);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  Build Kind() const { return build_; }
  bool IsWine() const { return build_ == Build::kWine; }

  // The updater, and the same program without its embedded image.
  std::string Updater() const;
  std::string UpdaterNoResource() const;
  // The name maker mode gives an updater: the same on both builds (".exe").
  std::string ProgramFile(const std::filesystem::path& path) const { return path.string(); }

  // How to start program with args on display x, in cwd.
  ProcessOptions Launch(const std::string& program, const std::vector<std::string>& args,
                        const XvfbServer& x, const std::string& cwd,
                        const std::string& stderrPath) const;

  // COM port n leads to the terminal device at path from now on.
  void MapPort(int n, const std::string& path);

  // The file the program writes its settings to, and the name its messages
  // give it.
  std::filesystem::path SettingsFile() const;
  std::string SettingsFileShownName() const;
  // Where earlier versions kept the settings (the Windows directory), or
  // nothing on Linux.
  std::optional<std::filesystem::path> OldSettingsFile() const;

  // Wine only: runs "wine args" in the prefix's session (reg, for example).
  void RunWine(const std::string& args) const;
  // Wine only: the Windows name of a file of this machine (drive Z:).
  static std::string WindowsName(const std::filesystem::path& path);

  // Maker mode on with the given marker text, or off.
  void SetMarker(const std::optional<std::string>& text);

  // CPU time, in seconds, used so far by the program started as pid: on
  // Linux that process; under Wine every process of the prefix (the program
  // and the Wine server that waits on the port for it).
  double CpuSeconds(pid_t pid) const;

 private:
  Build build_;
  // Linux: the settings directory and drive C: of the device map.
  std::unique_ptr<ConfigHome> config_;
  std::unique_ptr<TempDir> driveC_;
  std::map<std::string, std::string> deviceMap_;
  void WriteDeviceMap() const;
  // Wine: the prefix and the user's profile folder in it.
  std::filesystem::path prefix_;
  std::filesystem::path appData_;
  std::string userName_;
};

// The settings file's value of key, or nothing.
std::optional<std::string> SettingsValue(const std::filesystem::path& file, const std::string& key);
