#pragma once
// The pseudo-terminal unitsim plays the unit on, and the clock it keeps.
#include <optional>
#include <string>

namespace unitsim {

struct Terminal {
  int master = -1;
  std::string slave;  // the path the host opens
};

// A new pseudo-terminal, raw at 38400 baud on both ends. Nothing on failure.
std::optional<Terminal> OpenTerminal();
// While no one holds the terminal's other end open, the master reports a hang-up.
bool HostHasLineOpen(int master);

// Seconds on CLOCK_MONOTONIC, the clock the line's deadlines are kept on.
double Now();
void Sleep(double seconds);

}  // namespace unitsim
