// The serial device over a POSIX terminal. The device map turns the port
// number into a device file. The open refuses a device that another program
// shows it uses (a live lock file, or an open of it in /proc), holds it
// exclusively (flock, TIOCEXCL and our own lock file) and puts back the
// terminal settings it found when it lets go.
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <string>

#include "platform/linux/DeviceMap.h"
#include "platform/linux/LowLatency.h"
#include "platform/linux/PortLock.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

std::optional<speed_t> SpeedFor(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return std::nullopt;
  }
}

// Raw bytes both ways with the given framing: a fresh terminal is in cooked
// mode, which would eat or change control characters, CR and LF.
bool MakeRaw(termios& t, const LineSettings& line) {
  const auto speed = SpeedFor(line.baud);
  if (!speed || line.dataBits < 5 || line.dataBits > 8) return false;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF |
                 IXANY | IMAXBEL | IUTF8 | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG |
                 IEXTEN | XCASE | TOSTOP | EXTPROC);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= kSizes[line.dataBits - 5] | CREAD | CLOCAL;
  if (line.parity == Parity::kEven) t.c_cflag |= PARENB;
  if (line.parity == Parity::kOdd) t.c_cflag |= PARENB | PARODD;
  if (line.parity != Parity::kNone) t.c_iflag |= INPCK;
  if (line.stopBits == StopBits::kTwo) t.c_cflag |= CSTOPB;
  return ::cfsetispeed(&t, *speed) == 0 && ::cfsetospeed(&t, *speed) == 0;
}

// Milliseconds until deadline, rounded up so that a wait never ends early.
int MillisUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<Millis>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits for events on fd for at most timeoutMs (-1: no limit); 0 on time-out.
short PollFor(int fd, short events, int timeoutMs) {
  pollfd pfd{fd, events, 0};
  return ::poll(&pfd, 1, timeoutMs) > 0 ? pfd.revents : 0;
}

class TerminalDevice final : public SerialDevice {
 public:
  TerminalDevice(int fd, const termios& saved, uint32_t readTimeoutMs, std::unique_ptr<PortLockFile> lock)
      : fd_(fd), saved_(saved), readTimeout_(readTimeoutMs), lock_(std::move(lock)) {}

  ~TerminalDevice() override {
    if (latencyFlags_) RestoreLatency(fd_, *latencyFlags_);
    ::tcflush(fd_, TCIFLUSH);
    // TCSAFLUSH: what was written goes out with the settings it was written
    // for, and input that arrives meanwhile is dropped too.
    ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);  // not retried on EINTR: on Linux the descriptor is gone anyway
  }

  uint32_t BytesWaiting() override {
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<uint32_t>(queued);
  }

  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    const auto deadline = Clock::now() + readTimeout_;
    uint32_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd_, buffer + got, n - got);
      if (r > 0) {
        got += static_cast<uint32_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || errno != EAGAIN) break;  // hung up or failed
      const int waitMs = MillisUntil(deadline);
      if (waitMs == 0) break;
      const short revents = PollFor(fd_, POLLIN, waitMs);
      // A hang-up without data would wake poll again at once.
      if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLIN)) break;
    }
    return got;
  }

  uint32_t Write(const uint8_t* bytes, uint32_t n) override {
    uint32_t written = 0;
    while (written < n) {
      const ssize_t r = ::write(fd_, bytes + written, n - written);
      if (r > 0) {
        written += static_cast<uint32_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || errno != EAGAIN) break;
      const short revents = PollFor(fd_, POLLOUT, -1);
      if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLOUT)) break;
    }
    return written;
  }

  void PurgeInput() override { ::tcflush(fd_, TCIFLUSH); }

  void AskForLowLatency() { latencyFlags_ = RequestLowLatency(fd_); }

  // The descriptor itself polls readable when a byte has arrived.
  ArrivalHandle WatchArrival() override { return fd_; }
  void StopWatching() override {}

 private:
  int fd_;
  termios saved_;
  Millis readTimeout_;
  std::optional<int> latencyFlags_;  // the driver's flags before ours, to give back
  std::unique_ptr<PortLockFile> lock_;  // removed after the descriptor is closed
};

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(int32_t portNumber, const LineSettings& line,
                                               uint32_t readTimeoutMs) {
  const auto device = ComPortDevice(portNumber);
  if (!device) return nullptr;
  // Looked at before the open, which alone may disturb the line (DTR and RTS
  // rise): programs that lock only by file, and those that do not lock at all.
  if (LiveLockOwner(*device) || OtherProcessWithDeviceOpen(*device)) return nullptr;
  const int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto fail = [fd] {
    ::close(fd);
    return nullptr;
  };

  // Only a terminal can be set up and put back as it was.
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return fail();
  // The lock belongs to this open of the device, so it also keeps out root and
  // a second open in this process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
  // Our own lock file; TIOCEXCL keeps out later plain opens.
  auto lock = std::make_unique<PortLockFile>();
  if (!lock->Take(*device) || ::ioctl(fd, TIOCEXCL) != 0) {
    ::flock(fd, LOCK_UN);
    return fail();
  }
  auto port = std::make_unique<TerminalDevice>(fd, saved, readTimeoutMs, std::move(lock));
  termios raw = saved;
  if (!MakeRaw(raw, line) || ::tcsetattr(fd, TCSANOW, &raw) != 0) return nullptr;  // port puts back and closes
  port->AskForLowLatency();
  return port;
}
