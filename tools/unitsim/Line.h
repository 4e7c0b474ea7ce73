#pragma once
// The line between the host and the unit: bytes from the terminal to the
// unit and back, each held for its wire time when paced, until the run ends.
#include <csignal>
#include <string>

#include "tools/unitsim/Config.h"
#include "tools/unitsim/Report.h"
#include "tools/unitsim/Unit.h"

namespace unitsim {

struct RunEnd {
  std::string result;  // ok, fail, timeout, stopped, error
  double elapsedS = 0;
  Timings timings;
};

// Plays the unit on the master side of an open terminal from `start` (the
// moment the host opened the line) until it ends, the deadline passes or
// stop is set. Times are Now()'s.
RunEnd RunLine(Unit& unit, const Config& config, int master, double start, double deadline,
               const volatile std::sig_atomic_t& stop);

}  // namespace unitsim
