// unitsim: the simulated ignition unit on a pseudo-terminal. Prints the
// terminal's path, waits for the host to open it, then plays the unit's
// bootloader until the end mark and checks what was programmed. Stopped by
// SIGTERM or SIGINT, it reports "RESULT stopped" with what it holds so far.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/unitsim/Args.h"
#include "tools/unitsim/DeviceMap.h"
#include "tools/unitsim/ExpectedHex.h"
#include "tools/unitsim/Line.h"
#include "tools/unitsim/Report.h"
#include "tools/unitsim/Terminal.h"
#include "tools/unitsim/Unit.h"

namespace {

// Set when the unit is told to stop (SIGTERM, SIGINT): it still reports
// what it programmed before it goes.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The expected image from --expect-hex or --expect-raw; false after
// reporting why not.
bool ReadExpected(const unitsim::Config& config, std::vector<uint8_t>& image) {
  const std::string& source = config.expectHex.empty() ? config.expectRaw : config.expectHex;
  std::string bytes;
  if (!ReadWholeFile(source, bytes)) {
    std::fprintf(stderr, "unitsim: cannot read %s\n", source.c_str());
    return false;
  }
  if (!config.expectHex.empty()) {
    if (const auto error = unitsim::ParseExpectedHex(bytes, image)) {
      std::fprintf(stderr, "unitsim: %s: %s\n", source.c_str(), error->c_str());
      return false;
    }
    return true;
  }
  if (bytes.size() != static_cast<size_t>(unitsim::kFlashLength)) {
    std::fprintf(stderr, "unitsim: %s: a raw flash image has %d bytes, not %zu\n", source.c_str(),
                 unitsim::kFlashLength, bytes.size());
    return false;
  }
  image.assign(bytes.begin(), bytes.end());
  return true;
}

int Finish(const std::string& result, const unitsim::Unit& unit, double elapsed,
           const unitsim::Timings& timings = {}) {
  std::printf("%s\n", unitsim::ResultLine(result, unit, elapsed, timings).c_str());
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
  if (!ReadExpected(config, image)) return 2;

  const auto terminal = unitsim::OpenTerminal();
  if (!terminal) {
    std::perror("unitsim: pseudo-terminal");
    return 2;
  }
  std::printf("%s\n", terminal->slave.c_str());
  std::fflush(stdout);
  if (!config.deviceMap.empty()) {
    if (const auto error =
            unitsim::WriteDeviceMapEntry(config.deviceMap, config.com, terminal->slave)) {
      std::fprintf(stderr, "unitsim: %s\n", error->c_str());
      return 2;
    }
  }

  unitsim::Unit unit(config, image);
  const double begin = unitsim::Now();
  const double deadline = config.timeoutS > 0 ? begin + config.timeoutS : unitsim::kNever;
  while (!unitsim::HostHasLineOpen(terminal->master)) {
    if (unitsim::Now() >= deadline) return Finish("timeout", unit, 0);
    if (stopRequested) return Finish("stopped", unit, 0);
    unitsim::Sleep(0.002);
  }
  const unitsim::RunEnd end =
      unitsim::RunLine(unit, config, terminal->master, unitsim::Now(), deadline, stopRequested);
  return Finish(end.result, unit, end.elapsedS, end.timings);
}
