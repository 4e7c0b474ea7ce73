#include "tools/unitsim/Report.h"

#include <cstdio>

namespace unitsim {

std::string ResultLine(const std::string& result, const Unit& unit, double elapsedS) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.3f", elapsedS);
  std::string line = "RESULT " + result;
  if (!unit.Failure().empty()) line += " reason=" + unit.Failure();
  line += " blocks=" + std::to_string(unit.Programmed()) +
          " expected=" + std::to_string(unit.ExpectedBlocks()) +
          " rejects=" + std::to_string(unit.Rejects()) +
          " bad=" + std::to_string(unit.BadFrames()) +
          " restarts=" + std::to_string(unit.Restarts()) + " elapsed=" + elapsed;
  return line;
}

}  // namespace unitsim
