// unitsim: the simulated ignition unit on a pseudo-terminal. Prints the
// terminal's path, waits for the host to open it, then plays the unit's
// bootloader until the end mark and checks what was programmed. Stopped by
// SIGTERM or SIGINT, it reports "RESULT stopped" with what it holds so far.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/unitsim/UnitSim.h"

namespace {

using unitsim::kByteSeconds;
using unitsim::kNever;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  tcsetattr(fd, TCSANOW, &t);
}

// While no one holds the terminal's other end open, the master reports a hang-up.
bool HostHasLineOpen(int master) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) == 0;
}

void Sleep(double seconds) {
  if (seconds <= 0) return;
  timespec ts{static_cast<time_t>(seconds), static_cast<long>(std::fmod(seconds, 1.0) * 1e9)};
  nanosleep(&ts, nullptr);
}

// Set when the unit is told to stop (SIGTERM, SIGINT): it still reports
// what it programmed before it goes.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

struct TimedByte {
  uint8_t byte;
  double at;  // when the byte has crossed the line
};

int Finish(const std::string& result, const unitsim::Unit& unit, double elapsed) {
  std::printf("%s\n", unitsim::ResultLine(result, unit, elapsed).c_str());
  std::fflush(stdout);
  return result == "ok" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // No SA_RESTART: a stop cuts any wait short. One that lands just before a
  // wait is seen when the wait ends, within half a second.
  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(unitsim::Usage().c_str(), stdout);
    return 0;
  }
  unitsim::Config config;
  if (const auto error = unitsim::ParseArgs(args, config)) {
    std::fprintf(stderr, "unitsim: %s\n%s", error->c_str(), unitsim::Usage().c_str());
    return 2;
  }

  std::vector<uint8_t> image;
  const std::string& source = config.expectHex.empty() ? config.expectRaw : config.expectHex;
  std::string bytes;
  if (!ReadWholeFile(source, bytes)) {
    std::fprintf(stderr, "unitsim: cannot read %s\n", source.c_str());
    return 2;
  }
  if (!config.expectHex.empty()) {
    if (const auto error = unitsim::ParseExpectedHex(bytes, image)) {
      std::fprintf(stderr, "unitsim: %s: %s\n", source.c_str(), error->c_str());
      return 2;
    }
  } else {
    if (bytes.size() != static_cast<size_t>(unitsim::kFlashLength)) {
      std::fprintf(stderr, "unitsim: %s: a raw flash image has %d bytes, not %zu\n", source.c_str(),
                   unitsim::kFlashLength, bytes.size());
      return 2;
    }
    image.assign(bytes.begin(), bytes.end());
  }

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
    std::perror("unitsim: pseudo-terminal");
    return 2;
  }
  const std::string slave = ptsname(master);
  MakeRaw(master);
  // Raw on the host's side as well, whatever the host sets itself; closing
  // it again leaves the master in hang-up until the host opens the line.
  if (const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY); fd >= 0) {
    MakeRaw(fd);
    close(fd);
  }
  std::printf("%s\n", slave.c_str());
  std::fflush(stdout);
  if (!config.deviceMap.empty()) {
    if (const auto error = unitsim::WriteDeviceMapEntry(config.deviceMap, config.com, slave)) {
      std::fprintf(stderr, "unitsim: %s\n", error->c_str());
      return 2;
    }
  }

  unitsim::Unit unit(config, image);
  const double begin = Now();
  const double deadline = config.timeoutS > 0 ? begin + config.timeoutS : kNever;
  while (!HostHasLineOpen(master)) {
    if (Now() >= deadline) return Finish("timeout", unit, 0);
    if (stopRequested) return Finish("stopped", unit, 0);
    Sleep(0.002);
  }

  const double start = Now();
  std::deque<TimedByte> in, out;
  double lastIn = start, lastOut = start;
  auto collectOutput = [&](double now) {
    for (const char c : unit.TakeOutput()) {
      const double at = config.pace ? std::max(now, lastOut) + kByteSeconds : now;
      lastOut = at;
      out.push_back({static_cast<uint8_t>(c), at});
    }
  };
  if (config.startMs > 0)
    unit.SwitchOnAt(start + config.startMs / 1000.0);  // the user switches the ignition on
  else
    unit.PowerOn(start);
  collectOutput(start);

  while (true) {
    double now = Now();
    while (!in.empty() && in.front().at <= now) {
      unit.Receive(in.front().byte, now);
      in.pop_front();
    }
    unit.Advance(now);
    collectOutput(now);
    while (!out.empty() && out.front().at <= now) {
      const uint8_t b = out.front().byte;
      if (write(master, &b, 1) < 0 && errno != EIO) {
        std::perror("unitsim: write");
        return Finish("error", unit, Now() - start);
      }
      out.pop_front();
    }
    if (unit.Ended()) return Finish(unit.Verified() ? "ok" : "fail", unit, Now() - start);
    if (now >= deadline) return Finish("timeout", unit, Now() - start);
    if (stopRequested) return Finish("stopped", unit, Now() - start);

    double wake = std::min(unit.NextEvent(), deadline);
    if (!in.empty()) wake = std::min(wake, in.front().at);
    if (!out.empty()) wake = std::min(wake, out.front().at);
    const double wait = std::clamp(wake - now, 0.0, 0.5);
    pollfd p{master, POLLIN, 0};
    const timespec ts{static_cast<time_t>(wait), static_cast<long>(std::fmod(wait, 1.0) * 1e9)};
    bool hungUp = false;
    if (ppoll(&p, 1, &ts, nullptr) > 0) {
      if (p.revents & POLLIN) {
        uint8_t buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        const double t = Now();
        for (ssize_t k = 0; k < n; ++k) {
          const double at = config.pace ? std::max(t, lastIn) + kByteSeconds : t;
          lastIn = at;
          in.push_back({buffer[k], at});
        }
        hungUp = n <= 0;
      } else {
        hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
      }
    }
    // The host closed the line; a unit keeps going and may be opened again.
    if (hungUp) Sleep(std::min(std::max(wake - Now(), 0.0), 0.005));
  }
}
