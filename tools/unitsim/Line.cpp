#include "tools/unitsim/Line.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>

#include "tools/unitsim/Terminal.h"

namespace unitsim {

namespace {

// How long before a paced deadline the line stops sleeping and watches the
// clock.
constexpr double kSpinSeconds = 0.0005;

struct TimedByte {
  uint8_t byte;
  double at;             // when the byte has crossed the line
  bool answer = false;   // the unit's 'N' or 'X' for a frame
  bool programStart = false;  // the unit's 'P' that starts programming
};

timespec ToTimespec(double seconds) {
  const double whole = std::floor(seconds);
  timespec ts{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
  if (ts.tv_nsec >= 1000000000L) {
    ++ts.tv_sec;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Every byte the line carries has a deadline: the moment it has crossed
// the line. Paced, each deadline is the one before it (or the moment the
// byte came to be, if later) plus one byte's wire time; the loop sleeps
// until the next deadline on an absolute monotonic timer, so a late wake-up
// delays one byte but never the ones after it.
class Wire {
 public:
  Wire(Unit& unit, const Config& config, int master, double start)
      : unit_(unit), pace_(config.pace), master_(master), lastIn_(start), lastOut_(start) {
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  }
  ~Wire() {
    if (timer_ >= 0) close(timer_);
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // The unit's output after an event at `at`.
  void Collect(double at, bool answering) {
    size_t programStart = std::string::npos;
    const std::string bytes = unit_.TakeOutput(&programStart);
    const bool answer = answering && bytes.size() == 1 && (bytes[0] == 'N' || bytes[0] == 'X');
    for (size_t k = 0; k < bytes.size(); ++k) {
      const double when = pace_ ? std::max(at, lastOut_) + kByteSeconds : at;
      lastOut_ = when;
      out_.push_back({static_cast<uint8_t>(bytes[k]), when, answer, k == programStart});
    }
  }

  // Hands the unit what has crossed the line by now and runs its timed
  // steps, all in the order of their times. Paced, it runs ahead of the
  // clock: a byte the host writes from now on crosses the line no sooner
  // than one wire time after now and after the bytes already on their way,
  // so everything up to then can be settled at once; what the unit answers
  // still waits for its own deadline.
  void Deliver(double now) {
    if (pace_) now = std::max(now, lastIn_) + kByteSeconds;
    while (!unit_.Ended()) {
      const double inAt = in_.empty() ? kNever : in_.front().at;
      const double dueAt = unit_.NextEvent();
      if (std::min(inAt, dueAt) > now) return;
      if (inAt <= dueAt) {
        const bool answering = unit_.Programming();
        unit_.Receive(in_.front().byte, inAt);
        in_.pop_front();
        if (unit_.Ended() && programStartAt_) timings_.programS = inAt - *programStartAt_;
        Collect(inAt, answering);
      } else {
        unit_.Advance(dueAt);
        Collect(dueAt, false);
      }
    }
  }

  // Writes what has crossed the line by now. False on a write error.
  bool Send(double now) {
    while (!out_.empty() && out_.front().at <= now) {
      const TimedByte b = out_.front();
      if (write(master_, &b.byte, 1) < 0 && errno != EIO) {
        std::perror("unitsim: write");
        return false;
      }
      out_.pop_front();
      if (b.programStart) programStartAt_ = b.at;
      if (b.answer) {
        awaitingReplySince_ = Now();
        timings_.lateS.push_back(*awaitingReplySince_ - b.at);
      }
    }
    return true;
  }

  // Reads what the host has written; each byte crosses the line one wire
  // time after the one before it, or after now.
  void TakeHostBytes(short revents, double wake) {
    bool hungUp = false;
    if (revents & POLLIN) {
      uint8_t buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      const double t = Now();
      if (n > 0 && awaitingReplySince_) {
        timings_.replyS.push_back(t - *awaitingReplySince_);
        awaitingReplySince_.reset();
      }
      for (ssize_t k = 0; k < n; ++k) {
        const double at = pace_ ? std::max(t, lastIn_) + kByteSeconds : t;
        lastIn_ = at;
        in_.push_back({buffer[k], at});
      }
      hungUp = n <= 0;
    } else {
      hungUp = (revents & (POLLHUP | POLLERR)) != 0;
    }
    // The host closed the line; a unit keeps going and may be opened again.
    if (hungUp) {
      awaitingReplySince_.reset();
      Sleep(std::min(std::max(wake - Now(), 0.0), 0.005));
    }
  }

  // Waits until the next deadline, a byte from the host, or `limit`. A
  // sleeping process wakes a while after its timer (a tenth of a millisecond
  // and more on an idle machine), so the last stretch before a paced byte's
  // deadline is spent watching the clock instead; only the host's bytes are
  // looked for meanwhile.
  void Wait(double limit) {
    double wake = std::min(unit_.NextEvent(), limit);
    if (!pace_ && !in_.empty()) wake = std::min(wake, in_.front().at);
    if (!out_.empty()) wake = std::min(wake, out_.front().at);
    const double now = Now();
    if (wake <= now) return;
    if (pace_ && wake - now <= kSpinSeconds) {
      while (Now() < wake) {
        pollfd p{master_, POLLIN, 0};
        const timespec zero{0, 0};
        if (ppoll(&p, 1, &zero, nullptr) > 0) {
          TakeHostBytes(p.revents, wake);
          return;
        }
      }
      return;
    }
    const double sleepUntil = pace_ ? wake - kSpinSeconds : wake;
    const itimerspec when{{0, 0}, ToTimespec(sleepUntil)};
    const bool timed = timer_ >= 0 && timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
    pollfd p[2] = {{master_, POLLIN, 0}, {timer_, POLLIN, 0}};
    const timespec relative = ToTimespec(std::max(sleepUntil - now, 0.0));
    if (ppoll(p, timed ? 2 : 1, timed ? nullptr : &relative, nullptr) > 0 && p[0].revents != 0)
      TakeHostBytes(p[0].revents, wake);
  }

  const Timings& Measured() const { return timings_; }

 private:
  Unit& unit_;
  const bool pace_;
  const int master_;
  int timer_ = -1;
  std::deque<TimedByte> in_, out_;
  double lastIn_, lastOut_;
  std::optional<double> programStartAt_;
  std::optional<double> awaitingReplySince_;
  Timings timings_;
};

}  // namespace

RunEnd RunLine(Unit& unit, const Config& config, int master, double start, double deadline,
               const volatile std::sig_atomic_t& stop) {
  Wire wire(unit, config, master, start);
  if (config.startMs > 0)
    unit.SwitchOnAt(start + config.startMs / 1000.0);  // the user switches the ignition on
  else
    unit.PowerOn(start);
  wire.Collect(start, false);

  while (true) {
    const double now = Now();
    wire.Deliver(now);
    if (!wire.Send(now)) return {"error", Now() - start, wire.Measured()};
    if (unit.Ended()) return {unit.Verified() ? "ok" : "fail", Now() - start, wire.Measured()};
    if (now >= deadline) return {"timeout", Now() - start, wire.Measured()};
    if (stop) return {"stopped", Now() - start, wire.Measured()};
    // At most half a second at a time, so that a stop is seen.
    wire.Wait(std::min(deadline, now + 0.5));
  }
}

}  // namespace unitsim
