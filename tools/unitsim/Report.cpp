/*
 * Turns the unit's counters and the timings the line loop gathered into one RESULT line, each time
 * printed with three decimals or as '-' when it was not measured.
 */
#include "tools/unitsim/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace unitsim {

namespace {

std::string Fixed3(std::optional<double> value) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *value);
  return text;
}

std::optional<double> Milliseconds(std::optional<double> seconds) {
  if (!seconds) return std::nullopt;
  return *seconds * 1000.0;
}

// Nothing rather than 0 when no answer was written, so the field reads '-'.
std::optional<double> Sum(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  return std::accumulate(values.begin(), values.end(), 0.0);
}

}  // namespace

// Nearest rank: with ten sorted values, p = 50 gives rank ceil(5) = 5, the fifth smallest, and p =
// 99 gives rank 10, the largest. The clamp maps a rank of 0, from a very small p, to the smallest
// value.
std::optional<double> Percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

std::string ResultLine(const std::string& result, const Unit& unit, double elapsedS,
                       const Timings& timings) {
  std::string line = "RESULT " + result;
  if (!unit.Failure().empty()) line += " reason=" + unit.Failure();
  // Reply times are kept in seconds and printed in milliseconds; late is the total of all delays,
  // in seconds.
  line += " blocks=" + std::to_string(unit.Programmed()) +
          " expected=" + std::to_string(unit.ExpectedBlocks()) +
          " rejects=" + std::to_string(unit.Rejects()) +
          " bad=" + std::to_string(unit.BadFrames()) +
          " restarts=" + std::to_string(unit.Restarts()) + " elapsed=" + Fixed3(elapsedS) +
          " program=" + Fixed3(timings.programS) +
          " reply_med=" + Fixed3(Milliseconds(Percentile(timings.replyS, 50))) +
          " reply_p99=" + Fixed3(Milliseconds(Percentile(timings.replyS, 99))) +
          " late=" + Fixed3(Sum(timings.lateS));
  return line;
}

}  // namespace unitsim
