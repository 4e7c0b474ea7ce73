#pragma once
// unitsim's report: the machine-readable last line of a run.
#include <string>

#include "tools/unitsim/Unit.h"

namespace unitsim {

// "RESULT ok blocks=256 expected=256 rejects=3 bad=0 restarts=1 elapsed=1.234".
// Scripts and tests read the fields by name; new ones go at the end.
std::string ResultLine(const std::string& result, const Unit& unit, double elapsedS);

}  // namespace unitsim
