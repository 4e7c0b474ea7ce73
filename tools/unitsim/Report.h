#pragma once
// unitsim's report: the machine-readable last line of a run.
#include <optional>
#include <string>
#include <vector>

#include "tools/unitsim/Unit.h"

namespace unitsim {

// What the line loop measured on the way.
struct Timings {
  // From the 'P' that started programming to the end mark, in seconds.
  std::optional<double> programS;
  // From an 'N' or 'X' written to the first byte of the host's reply, in seconds.
  std::vector<double> replyS;
  // How long after its deadline each 'N' or 'X' was written, in seconds: the
  // simulator's own delay (a late wake-up, a machine that stalls), which a
  // real unit does not have.
  std::vector<double> lateS;
};

// The p-th percentile (0 < p <= 100) by nearest rank; nothing when empty.
std::optional<double> Percentile(std::vector<double> values, double p);

// "RESULT ok blocks=256 expected=256 rejects=3 bad=0 restarts=1 elapsed=1.234
// program=0.987 reply_med=0.081 reply_p99=0.190", with "reason=..." after
// the result when the unit names one, and "-" for a time not measured.
// Scripts and tests read the fields by name; new ones go at the end.
std::string ResultLine(const std::string& result, const Unit& unit, double elapsedS,
                       const Timings& timings = {});

}  // namespace unitsim
