// The serial line over a POSIX terminal device. The program names its port
// "\\.\COMn"; the device map turns n into a device file. The handle is the
// file descriptor, kept at 3 or above because the caller reads 0 as "never
// opened". Windows keeps time-outs per handle, so this layer keeps them too.
#include "platform/Serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/DeviceMap.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;
// Longer total time-outs than a day are as good as none and would overflow.
constexpr uint64_t kLongestWaitMs = 24ull * 60 * 60 * 1000;

struct OpenPortState {
  termios saved{};  // the device's settings as the open found them
  CommTimeouts timeouts;
};

std::map<int, OpenPortState>& Ports() {
  static std::map<int, OpenPortState> ports;
  return ports;
}

OpenPortState* Find(PortHandle port) {
  if (port < 0 || port > INT_MAX) return nullptr;
  auto it = Ports().find(static_cast<int>(port));
  return it == Ports().end() ? nullptr : &it->second;
}

// The n of "\\.\COMn" (the prefix may be left out, as Windows allows for
// COM1-COM9); nothing for any other name.
std::optional<int> ComNumber(const char* deviceName) {
  if (!deviceName) return std::nullopt;
  const char* p = deviceName;
  if (std::strncmp(p, "\\\\.\\", 4) == 0) p += 4;
  if (strncasecmp(p, "COM", 3) != 0) return std::nullopt;
  p += 3;
  if (*p < '0' || *p > '9') return std::nullopt;
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return std::nullopt;
  }
  if (*p != '\0') return std::nullopt;
  return static_cast<int>(n);
}

void CloseQuietly(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  ::close(fd);
}

// Waits for events on fd for at most timeoutMs (-1: no limit). Returns the
// revents, 0 on time-out; EINTR counts as a zero-length wait.
short PollFor(int fd, short events, int timeoutMs) {
  pollfd pfd{fd, events, 0};
  const int r = ::poll(&pfd, 1, timeoutMs);
  if (r <= 0) return 0;
  return pfd.revents;
}

// Milliseconds from now until deadline, rounded up so that a wait never ends
// before it; never negative.
int MillisUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<Millis>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::optional<speed_t> SpeedFor(unsigned long baud) {
  switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
  }
}

struct LineDefinition {
  speed_t speed = B38400;
  char parity = 'N';  // N, E, O, M or S
  int dataBits = 8;
  bool twoStopBits = false;
  char flow = 0;  // 0 none, 'X' XON/XOFF, 'P' RTS/CTS
};

std::string Field(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  std::string field;
  while (*p && *p != ',') field += *p++;
  if (*p == ',') ++p;
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
  return field;
}

// "baud,parity,data,stop[,x|p]" as in a Windows mode string, e.g. "38400,N,8,1".
std::optional<LineDefinition> ParseLine(const char* definition) {
  if (!definition) return std::nullopt;
  const char* p = definition;
  const std::string baud = Field(p), parity = Field(p), data = Field(p), stop = Field(p);
  const std::string flow = Field(p);
  if (*p) return std::nullopt;

  LineDefinition line;
  if (baud.empty() || baud.find_first_not_of("0123456789") != std::string::npos ||
      baud.size() > 9)
    return std::nullopt;
  const auto speed = SpeedFor(std::strtoul(baud.c_str(), nullptr, 10));
  if (!speed) return std::nullopt;
  line.speed = *speed;

  if (parity.size() != 1 || !std::strchr("NEOMSneoms", parity[0])) return std::nullopt;
  line.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));

  if (data.size() != 1 || data[0] < '5' || data[0] > '8') return std::nullopt;
  line.dataBits = data[0] - '0';

  if (stop == "1") {
    line.twoStopBits = false;
  } else if (stop == "2" || stop == "1.5") {
    line.twoStopBits = true;  // a UART sends 1.5 as 2 when it cannot do better
  } else {
    return std::nullopt;
  }

  if (flow.size() > 1 || (flow.size() == 1 && !std::strchr("XPxp", flow[0]))) return std::nullopt;
  if (!flow.empty()) line.flow = static_cast<char>(std::toupper(static_cast<unsigned char>(flow[0])));
  return line;
}

}  // namespace

PortHandle PortOpen(const char* deviceName) {
  const auto number = ComNumber(deviceName);
  if (!number) return kInvalidPortHandle;
  const auto device = ComPortDevice(*number);
  if (!device) return kInvalidPortHandle;

  int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalidPortHandle;
  if (fd < 3) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    CloseQuietly(fd);
    if (high < 0) return kInvalidPortHandle;
    fd = high;
  }

  OpenPortState state;
  // Only a terminal can be configured and put back as it was.
  if (::tcgetattr(fd, &state.saved) != 0) {
    CloseQuietly(fd);
    return kInvalidPortHandle;
  }
  // The lock belongs to this open of the device, so it also keeps out root and
  // a second open in this process; TIOCEXCL keeps out programs that do not lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    CloseQuietly(fd);
    return kInvalidPortHandle;
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    ::flock(fd, LOCK_UN);
    CloseQuietly(fd);
    return kInvalidPortHandle;
  }
  Ports()[fd] = state;
  return fd;
}

bool PortGetTimeouts(PortHandle port, CommTimeouts& timeouts) {
  const OpenPortState* state = Find(port);
  if (!state) return false;
  timeouts = state->timeouts;
  return true;
}

bool PortSetTimeouts(PortHandle port, const CommTimeouts& timeouts) {
  OpenPortState* state = Find(port);
  if (!state) return false;
  state->timeouts = timeouts;
  return true;
}

bool PortSetLine(PortHandle port, const char* definition) {
  if (!Find(port)) return false;
  const auto line = ParseLine(definition);
  if (!line) return false;
  const int fd = static_cast<int>(port);
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;

  // Raw bytes both ways: a fresh terminal is in cooked mode, which would eat
  // or change control characters, CR and LF.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF |
                 IXANY | IMAXBEL | IUTF8 | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG |
                 IEXTEN | XCASE | TOSTOP | EXTPROC);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;

  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[line->dataBits - 5] | CREAD | CLOCAL;
  switch (line->parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (line->parity != 'N') t.c_iflag |= INPCK;
  if (line->twoStopBits) t.c_cflag |= CSTOPB;
  if (line->flow == 'X') t.c_iflag |= IXON | IXOFF;
  if (line->flow == 'P') t.c_cflag |= CRTSCTS;

  if (::cfsetispeed(&t, line->speed) != 0 || ::cfsetospeed(&t, line->speed) != 0) return false;
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// Linux sizes the queues itself and has no event mask to set.
bool PortSetQueues(PortHandle port, uint32_t, uint32_t) { return Find(port) != nullptr; }
bool PortSetEventMask(PortHandle port, uint32_t) { return Find(port) != nullptr; }

// A terminal here keeps no sticky line error that would stop later I/O, so
// there is nothing to clear.
uint32_t PortBytesWaiting(PortHandle port) {
  if (!Find(port)) return 0;
  int queued = 0;
  if (::ioctl(static_cast<int>(port), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<uint32_t>(queued);
}

// Windows read time-outs: the total time-out (multiplier * n + constant, none
// when both are 0) runs from the call; the interval time-out, between two
// bytes once one has arrived. An interval of MAXDWORD with no total time-out
// returns at once with what is there; with multiplier MAXDWORD and a constant,
// it waits up to the constant for the first byte and returns with any.
uint32_t PortRead(PortHandle port, void* buffer, uint32_t n) {
  const OpenPortState* state = Find(port);
  if (!state || n == 0 || !buffer) return 0;
  const int fd = static_cast<int>(port);
  const CommTimeouts t = state->timeouts;
  const auto start = Clock::now();

  bool returnAtOnce = false;
  bool returnOnAny = false;
  std::optional<Clock::time_point> deadline;
  std::optional<Millis> interval;
  if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0) {
    returnAtOnce = true;
  } else if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
             t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxDword) {
    returnOnAny = true;
    deadline = start + Millis(std::min<uint64_t>(t.ReadTotalTimeoutConstant, kLongestWaitMs));
  } else {
    const uint64_t total =
        static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    if (total != 0) deadline = start + Millis(std::min(total, kLongestWaitMs));
    if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword)
      interval = Millis(t.ReadIntervalTimeout);
  }

  auto* bytes = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  auto lastByte = start;
  for (;;) {
    const ssize_t r = ::read(fd, bytes + got, n - got);
    if (r > 0) {
      got += static_cast<uint32_t>(r);
      lastByte = Clock::now();
      if (got == n || returnOnAny) return got;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || errno != EAGAIN) return got;  // hung up or failed
    if (returnAtOnce) return got;

    int waitMs = -1;
    if (deadline) waitMs = MillisUntil(*deadline);
    if (interval && got > 0) {
      const int gapMs = MillisUntil(lastByte + *interval);
      waitMs = waitMs < 0 ? gapMs : std::min(waitMs, gapMs);
    }
    if (waitMs == 0) return got;
    const short revents = PollFor(fd, POLLIN, waitMs);
    // A hang-up or error without data would wake poll again at once.
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLIN)) return got;
  }
}

// Returns once the kernel has taken every byte, or when the write total
// time-out (multiplier * n + constant, none when both are 0) has run out.
uint32_t PortWrite(PortHandle port, const void* bytes, uint32_t n) {
  const OpenPortState* state = Find(port);
  if (!state || n == 0 || !bytes) return 0;
  const int fd = static_cast<int>(port);
  const CommTimeouts t = state->timeouts;
  const uint64_t total =
      static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * n + t.WriteTotalTimeoutConstant;
  std::optional<Clock::time_point> deadline;
  if (total != 0) deadline = Clock::now() + Millis(std::min(total, kLongestWaitMs));

  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t written = 0;
  while (written < n) {
    const ssize_t r = ::write(fd, p + written, n - written);
    if (r > 0) {
      written += static_cast<uint32_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || errno != EAGAIN) return written;
    int waitMs = -1;
    if (deadline) {
      waitMs = MillisUntil(*deadline);
      if (waitMs == 0) return written;
    }
    const short revents = PollFor(fd, POLLOUT, waitMs);
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLOUT)) return written;
  }
  return written;
}

void PortPurgeRx(PortHandle port) {
  if (!Find(port)) return;
  ::tcflush(static_cast<int>(port), TCIFLUSH);
}

void PortClose(PortHandle port) {
  OpenPortState* state = Find(port);
  if (!state) return;
  const int fd = static_cast<int>(port);
  ::tcflush(fd, TCIFLUSH);
  // TCSAFLUSH: what was written goes out with the line settings it was
  // written for, and input that arrives meanwhile is dropped too.
  ::tcsetattr(fd, TCSAFLUSH, &state->saved);
  ::ioctl(fd, TIOCNXCL);
  ::flock(fd, LOCK_UN);
  Ports().erase(fd);
  CloseQuietly(fd);
}
