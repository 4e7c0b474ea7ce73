#include "tools/unitsim/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace unitsim {

namespace {

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

std::optional<Terminal> OpenTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
    const int error = errno;
    if (master >= 0) close(master);
    errno = error;
    return std::nullopt;
  }
  Terminal terminal{master, ptsname(master)};
  MakeRaw(master);
  // Raw on the host's side as well, whatever the host sets itself; closing
  // it again leaves the master in hang-up until the host opens the line.
  if (const int fd = open(terminal.slave.c_str(), O_RDWR | O_NOCTTY); fd >= 0) {
    MakeRaw(fd);
    close(fd);
  }
  return terminal;
}

bool HostHasLineOpen(int master) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) == 0;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Sleep(double seconds) {
  if (seconds <= 0) return;
  timespec ts{static_cast<time_t>(seconds), static_cast<long>(std::fmod(seconds, 1.0) * 1e9)};
  nanosleep(&ts, nullptr);
}

}  // namespace unitsim
