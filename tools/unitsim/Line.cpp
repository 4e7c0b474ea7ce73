#include "tools/unitsim/Line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>

#include "tools/unitsim/Terminal.h"

namespace unitsim {

namespace {

struct TimedByte {
  uint8_t byte;
  double at;  // when the byte has crossed the line
};

}  // namespace

RunEnd RunLine(Unit& unit, const Config& config, int master, double start, double deadline,
               const volatile std::sig_atomic_t& stop) {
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
        return {"error", Now() - start};
      }
      out.pop_front();
    }
    if (unit.Ended()) return {unit.Verified() ? "ok" : "fail", Now() - start};
    if (now >= deadline) return {"timeout", Now() - start};
    if (stop) return {"stopped", Now() - start};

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

}  // namespace unitsim
