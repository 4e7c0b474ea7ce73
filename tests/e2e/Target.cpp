#include "tests/e2e/Target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kSettingsName[] = "MIRVAL update.ini";

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

fs::path WindowsBuildDir() { return Env("MIRVAL_WINDOWS_BUILD_DIR", MIRVAL_DEFAULT_WINDOWS_BUILD_DIR); }
fs::path WinePrefix() { return Env("MIRVAL_WINEPREFIX", WindowsBuildDir() / "wineprefix"); }

// Wine's environment for the prefix; the display is the case's own.
std::map<std::string, std::string> WineEnv(const std::string& display) {
  return {{"WINEPREFIX", WinePrefix().string()},
          {"WINEARCH", "win64"},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"DISPLAY", display}};
}

// The user's folder in the prefix: drive_c/users/NAME, the one that is not
// "Public".
fs::path WineUserFolder(const fs::path& prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(prefix / "drive_c" / "users", ec))
    if (entry.is_directory() && entry.path().filename() != "Public") return entry.path();
  return {};
}

std::string WineCommandEnv() {
  std::string env;
  for (const auto& [key, value] : WineEnv(""))
    if (key != "DISPLAY") env += key + "='" + value + "' ";
  return env;
}

// Ends every process of the prefix and waits for the Wine server to go.
void EndWine() {
  const std::string env = WineCommandEnv();
  RunCommand(env + "wineserver -k >/dev/null 2>&1; " + env + "wineserver -w >/dev/null 2>&1");
}

// Starts the prefix's session, which stays up until EndWine: Wine's device
// manager links COM names to the machine's serial devices (dosdevices/comN)
// when the session starts, so a case maps its ports only after that, and
// no program of a case ever reaches a real serial device.
// The session's desktop is on display, where the case's programs show.
void StartWine(const std::string& display) {
  const std::string env = WineCommandEnv();
  RunCommand(env + "wineserver -p >/dev/null 2>&1; " + env + "DISPLAY=" + display +
             " wine cmd /c exit >/dev/null 2>&1");
}

}  // namespace

std::string WindowsBuildDirectory() { return WindowsBuildDir().string(); }

std::optional<std::string> Unavailable(Build build) {
  if (build == Build::kLinux) return std::nullopt;
  if (Env("MIRVAL_SKIP_WINDOWS", "0") == "1") return "Windows build skipped (MIRVAL_SKIP_WINDOWS=1)";
  if (!fs::exists(WindowsBuildDir() / "mirval_update.exe"))
    return "no Windows build in " + WindowsBuildDir().string() +
           " (cmake --preset win && cmake --build --preset win)";
  if (!fs::exists(WinePrefix() / "system.reg") || WineUserFolder(WinePrefix()).empty())
    return "no Wine prefix in " + WinePrefix().string() + " (scripts/test-windows.sh --prepare)";
  if (RunCommand("command -v wine").empty()) return "wine is not installed";
  return std::nullopt;
}

Target::Target(Build build, const XvfbServer& x) : build_(build) {
  if (build_ == Build::kLinux) {
    config_ = std::make_unique<ConfigHome>();
    driveC_ = std::make_unique<TempDir>();
    // Drive C: of the maker-mode marker is a directory of the case's own.
    deviceMap_["C:"] = driveC_->Path().string();
    WriteDeviceMap();
    return;
  }
  prefix_ = WinePrefix();
  const fs::path user = WineUserFolder(prefix_);
  userName_ = user.filename().string();
  appData_ = user / "AppData" / "Roaming";
  EndWine();  // nothing of an earlier case still runs
  StartWine(x.Display());
  std::error_code ec;
  fs::remove(SettingsFile(), ec);
  fs::remove(*OldSettingsFile(), ec);
  SetMarker(std::nullopt);
  std::vector<fs::path> ports;
  for (const auto& entry : fs::directory_iterator(prefix_ / "dosdevices", ec))
    if (entry.path().filename().string().rfind("com", 0) == 0) ports.push_back(entry.path());
  for (const auto& port : ports) fs::remove(port, ec);
}

Target::~Target() {
  if (build_ == Build::kWine) EndWine();
}

std::string Target::Updater() const {
  return build_ == Build::kLinux ? MIRVAL_UPDATE : (WindowsBuildDir() / "mirval_update.exe").string();
}

std::string Target::UpdaterNoResource() const {
  return build_ == Build::kLinux ? MIRVAL_UPDATE_NORES
                                 : (WindowsBuildDir() / "mirval_update_nores.exe").string();
}

ProcessOptions Target::Launch(const std::string& program, const std::vector<std::string>& args,
                              const XvfbServer& x, const std::string& cwd,
                              const std::string& stderrPath) const {
  ProcessOptions options;
  if (build_ == Build::kLinux) {
    options.args = {program};
    options.env = {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"},
                   {"XDG_CONFIG_HOME", config_->Path().string()}};
  } else {
    // The wine script execs the loader, so the process keeps its id and
    // Wine gives that id to the program's windows.
    options.args = {Env("MIRVAL_WINE", "/usr/bin/wine"), program};
    options.env = WineEnv(x.Display());
  }
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.cwd = cwd;
  options.stderrPath = stderrPath;
  return options;
}

void Target::WriteDeviceMap() const {
  std::string text;
  for (const auto& [name, path] : deviceMap_) text += name + " = " + path + "\n";
  config_->WriteDeviceMap(text);
}

void Target::MapPort(int n, const std::string& path) {
  if (build_ == Build::kLinux) {
    deviceMap_["COM" + std::to_string(n)] = path;
    WriteDeviceMap();
    return;
  }
  const fs::path link = prefix_ / "dosdevices" / ("com" + std::to_string(n));
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(path, link);
}

fs::path Target::SettingsFile() const {
  return build_ == Build::kLinux ? config_->SettingsFile() : appData_ / kSettingsName;
}

std::string Target::SettingsFileShownName() const {
  if (build_ == Build::kLinux) return SettingsFile().string();
  return "C:\\users\\" + userName_ + "\\AppData\\Roaming\\" + kSettingsName;
}

std::optional<fs::path> Target::OldSettingsFile() const {
  if (build_ == Build::kLinux) return std::nullopt;
  return prefix_ / "drive_c" / "windows" / kSettingsName;
}

void Target::RunWine(const std::string& args) const {
  RunCommand(WineCommandEnv() + "wine " + args + " >/dev/null 2>&1");
}

std::string Target::WindowsName(const fs::path& path) {
  std::string name = "Z:" + fs::absolute(path).string();
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

void Target::SetMarker(const std::optional<std::string>& text) {
  const fs::path marker =
      (build_ == Build::kLinux ? driveC_->Path() : prefix_ / "drive_c") / "test_trazon.txt";
  std::error_code ec;
  if (text)
    WriteFileText(marker, *text);
  else
    fs::remove(marker, ec);
}

std::optional<std::string> SettingsValue(const fs::path& file, const std::string& key) {
  std::istringstream in(ReadFileText(file));
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

namespace {

// utime + stime of a process, in clock ticks; 0 when it is gone.
long long CpuTicks(const fs::path& procDir) {
  const std::string stat = ReadFileText(procDir / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long ticks = 0;
  // After the name: state is field 3, utime and stime are fields 14 and 15.
  for (int k = 3; k <= 15 && fields >> field; ++k)
    if (k >= 14) ticks += std::atoll(field.c_str());
  return ticks;
}

bool InPrefix(const fs::path& procDir, const std::string& prefix) {
  const std::string environ = ReadFileText(procDir / "environ");
  const std::string entry = "WINEPREFIX=" + prefix;
  for (size_t at = 0; at < environ.size();) {
    const size_t end = environ.find('\0', at);
    if (environ.compare(at, (end == std::string::npos ? environ.size() : end) - at, entry) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

double Target::CpuSeconds(pid_t pid) const {
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (!IsWine()) return static_cast<double>(CpuTicks(fs::path("/proc") / std::to_string(pid))) / hz;
  long long ticks = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (InPrefix(entry.path(), prefix_.string())) ticks += CpuTicks(entry.path());
  }
  return static_cast<double>(ticks) / hz;
}
