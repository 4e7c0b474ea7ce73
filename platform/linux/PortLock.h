#pragma once
// Other programs' hold on a serial device, as far as this machine shows it,
// and the lock file by which we show ours. Terminal programs and modem
// managers mark a device they use with a UUCP lock file "LCK..<name>" (name:
// the device file's name) in /var/lock or /run/lock, holding the owner's
// process id; others just open it, which /proc shows for every process we
// may look at.
#include <optional>
#include <string>
#include <vector>

// The folders looked in for lock files, and written to; tests put a
// temporary folder in place.
std::vector<std::string>& LockDirectories();

// The process that holds a live lock file for the device, if any. A lock
// of a process that no longer exists is stale and does not count.
std::optional<int> LiveLockOwner(const std::string& devicePath);

// A process other than this one with the device open (the same device
// number), as /proc shows it.
std::optional<int> OtherProcessWithDeviceOpen(const std::string& devicePath);

// Our own lock file for a device, removed when this is destroyed.
class PortLockFile {
 public:
  // Takes the lock in the first lock folder that we may write to (a stale
  // lock is taken over). False only when a live process holds the lock; a
  // machine without a writable lock folder gets no lock file, and the port
  // is used all the same.
  bool Take(const std::string& devicePath);
  ~PortLockFile();
  PortLockFile() = default;
  PortLockFile(const PortLockFile&) = delete;
  PortLockFile& operator=(const PortLockFile&) = delete;

  // The lock file written, empty when none.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
