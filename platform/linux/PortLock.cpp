#include "platform/linux/PortLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// The device's own file name (a link such as /dev/serial/by-id/... is
// followed), as the lock file names it.
std::string LockName(const std::string& devicePath) {
  char real[PATH_MAX];
  const std::string path = ::realpath(devicePath.c_str(), real) ? std::string(real) : devicePath;
  return "LCK.." + path.substr(path.rfind('/') + 1);
}

// The folders once each (/var/lock is often a link to /run/lock).
std::vector<std::string> DistinctDirectories() {
  std::vector<std::string> dirs;
  std::set<std::string> seen;
  for (const auto& dir : LockDirectories()) {
    char real[PATH_MAX];
    const std::string key = ::realpath(dir.c_str(), real) ? std::string(real) : dir;
    if (seen.insert(key).second) dirs.push_back(dir);
  }
  return dirs;
}

// The process id a lock file holds: ten ASCII digits (padded with spaces) or
// a binary int, as older programs write it; nothing when unreadable.
std::optional<int> LockPid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[64] = {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  if (n == static_cast<ssize_t>(sizeof(int))) {
    int pid = 0;
    std::memcpy(&pid, buffer, sizeof pid);
    return pid;
  }
  char* end = nullptr;
  const long pid = std::strtol(buffer, &end, 10);
  if (end == buffer || pid <= 0 || pid > INT_MAX) return std::nullopt;
  return static_cast<int>(pid);
}

// A process that has ended but is not yet reaped (a zombie) holds nothing.
bool Zombie(int pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::FILE* file = std::fopen(path, "r");
  if (!file) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* end = read ? std::strrchr(line, ')') : nullptr;  // the name may hold spaces
  return end && end[1] == ' ' && end[2] == 'Z';
}

bool Alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM) && !Zombie(pid); }

}  // namespace

std::vector<std::string>& LockDirectories() {
  static std::vector<std::string> dirs{"/var/lock", "/run/lock"};
  return dirs;
}

std::optional<int> LiveLockOwner(const std::string& devicePath) {
  const std::string name = LockName(devicePath);
  for (const auto& dir : DistinctDirectories()) {
    const auto pid = LockPid(dir + "/" + name);
    if (pid && Alive(*pid)) return pid;
  }
  return std::nullopt;
}

std::optional<int> OtherProcessWithDeviceOpen(const std::string& devicePath) {
  struct stat device{};
  if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
  const int self = static_cast<int>(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<int> holder;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    const std::string fdDir = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());  // fails for other users' processes unless we are root
    if (!fds) continue;
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat open{};
      if (::stat((fdDir + "/" + fd->d_name).c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
          open.st_rdev == device.st_rdev) {
        holder = static_cast<int>(pid);
        break;
      }
    }
    ::closedir(fds);
    if (holder) break;
  }
  ::closedir(proc);
  return holder;
}

bool PortLockFile::Take(const std::string& devicePath) {
  const std::string name = LockName(devicePath);
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  for (const auto& dir : DistinctDirectories()) {
    const std::string path = dir + "/" + name;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        const bool written = ::write(fd, text, 11) == 11;
        ::close(fd);
        if (!written) {
          ::unlink(path.c_str());
          break;
        }
        path_ = path;
        return true;
      }
      if (errno != EEXIST) break;  // not ours to write: try the next folder
      const auto pid = LockPid(path);
      if (pid && Alive(*pid)) return false;
      ::unlink(path.c_str());  // stale: a process that is gone, or no process id at all
    }
  }
  return true;
}

PortLockFile::~PortLockFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}
