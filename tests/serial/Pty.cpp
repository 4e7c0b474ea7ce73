/*
 * Implements the test pseudo-terminal: the constructor opens and unlocks a master and records the
 * slave's path, and later calls work through that master descriptor, or through a brief
 * non-blocking open of the slave when only an open of the slave can answer. HangUp, which the
 * destructor also runs, closes the master and sets it to -1. CookedTermios and OpenDescriptorCount
 * are free helpers that the serial tests use to set up a contrasting line and to watch for leaked
 * descriptors.
 */
#include "tests/serial/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

Pty::Pty() {
  // O_NOCTTY keeps the master from becoming the test's controlling terminal; grantpt and unlockpt
  // must both succeed before anyone can open the slave.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  slavePath_ = name;
}

Pty::~Pty() { HangUp(); }

void Pty::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

namespace {

// A short-lived open of the slave, for a question the master cannot answer;
// -1 when the slave refuses the open (held exclusively).
int OpenSlaveBriefly(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

termios Pty::SlaveTermios() const {
  termios t;
  std::memset(&t, 0, sizeof t);
  // The terminal calls on a master act on its slave.
  if (tcgetattr(master_, &t) != 0) throw std::runtime_error("tcgetattr failed");
  return t;
}

void Pty::SetSlaveTermios(const termios& t) const {
  if (tcsetattr(master_, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr failed");
}

bool Pty::SlaveExclusive() const {
  const int fd = OpenSlaveBriefly(slavePath_);
  // A non-root open of an exclusive terminal fails with EBUSY, so that error counts as exclusive;
  // any other open error counts as not exclusive.
  if (fd < 0) return errno == EBUSY;  // only root may open an exclusive terminal
  int exclusive = 0;
  const int r = ioctl(fd, TIOCGEXCL, &exclusive);
  ::close(fd);
  if (r != 0) throw std::runtime_error("TIOCGEXCL failed");
  return exclusive != 0;
}

bool Pty::SlaveLocked() const {
  // An open of its own, so its lock conflicts with any other.
  const int fd = OpenSlaveBriefly(slavePath_);
  if (fd < 0) return errno == EBUSY;
  // With LOCK_NB the call fails at once if another open file holds a lock; a lock granted here
  // ends with the close on the next line.
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

void Pty::Send(const std::vector<uint8_t>& bytes) const {
  size_t done = 0;
  // write may take fewer bytes than asked when the terminal buffer is full, so the loop resumes at
  // the offset reached until every byte is out.
  while (done < bytes.size()) {
    const ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (r < 0) throw std::runtime_error("write to master failed");
    done += static_cast<size_t>(r);
  }
}

std::vector<uint8_t> Pty::Receive(size_t n, std::chrono::milliseconds timeout) const {
  std::vector<uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < n) {
    // The remaining time is recomputed each round against one deadline, so the whole call is
    // bounded by the timeout; for example, n=3 with only two bytes arriving returns those two once
    // the deadline passes.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{master_, POLLIN, 0};
    // A poll that times out or is interrupted loops back, and the next round ends the loop once no
    // time is left.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buffer[256];
    const size_t want = std::min(sizeof buffer, n - bytes.size());
    const ssize_t r = ::read(master_, buffer, want);
    // A read error or end of file ends the loop early, returning the bytes gathered so far.
    if (r <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + r);
  }
  return bytes;
}

termios CookedTermios(termios t) {
  // Each flag word is replaced outright rather than adjusted, and VMIN and VTIME are set non-zero,
  // so every field differs from what a raw 8N1 open would set.
  t.c_iflag = ICRNL | IXON | IXOFF | BRKINT | IMAXBEL | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL | CREAD;
  t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN | ECHOCTL | ECHOKE;
  t.c_cc[VMIN] = 3;
  t.c_cc[VTIME] = 7;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

int OpenDescriptorCount() {
  int count = 0;
  // Each entry is one open descriptor of this process; the descriptor the iterator holds while
  // listing is counted too, so only comparisons between two calls are meaningful.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}
