/*
 * Finds the Linux device for a Windows-style name: a user map file is read afresh on every lookup
 * and parsed into upper-cased names, and COM ports without an entry fall back to fixed serial, USB
 * and ACM ranges.
 */
#include "platform/linux/DeviceMap.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/linux/RegularFile.h"

namespace {

std::string Trim(const std::string& s) {
  // Also strips carriage returns, so CRLF map files parse; an all-blank string gives empty.
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  // With HOME unset too, this yields "/.config" at the file-system root.
  return std::string(home ? home : "") + "/.config";
}

std::string DeviceMapPath() { return ConfigHome() + "/MIRVAL update/devices.conf"; }

std::map<std::string, std::string> ParseDeviceMap(std::istream& in) {
  std::map<std::string, std::string> entries;
  for (std::string line; std::getline(in, line);) {
    // Comments are cut first, so a '#' inside a path ends it: "COM3 = /dev/a#b" maps to "/dev/a".
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = Upper(Trim(line.substr(0, eq)));
    const std::string path = Trim(line.substr(eq + 1));
    // A later line for the same name replaces an earlier one.
    if (!name.empty() && !path.empty()) entries[name] = path;
  }
  return entries;
}

std::optional<std::string> MappedDevice(const std::string& name) {
  // Anything but a regular file (a FIFO nobody writes to, say) maps nothing.
  RegularOpen opened;
  const int fd = OpenRegularForReading(DeviceMapPath(), opened);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      // A signal-interrupted read is retried; any other error ends reading with what was gathered.
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  std::istringstream in(text);
  const auto entries = ParseDeviceMap(in);
  const auto it = entries.find(Upper(name));
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ComPortDevice(int portNumber) {
  if (auto mapped = MappedDevice("COM" + std::to_string(portNumber))) return mapped;
  // A map entry wins over these ranges; COM6 without one gives /dev/ttyUSB1 (6 - 5).
  if (portNumber >= 1 && portNumber <= 4) return "/dev/ttyS" + std::to_string(portNumber - 1);
  if (portNumber >= 5 && portNumber <= 12) return "/dev/ttyUSB" + std::to_string(portNumber - 5);
  if (portNumber >= 13 && portNumber <= 20) return "/dev/ttyACM" + std::to_string(portNumber - 13);
  return std::nullopt;
}
