#pragma once
// A pseudo-terminal for serial tests: the test holds the master side (the
// "unit's" end of the cable) and looks at the slave's settings through it.
// It keeps no descriptor of the slave open, so that the slave counts as
// unused unless a test opens it.
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // The slave's settings, zero-filled first so that whole structs compare.
  termios SlaveTermios() const;
  void SetSlaveTermios(const termios& t) const;
  // Whether the slave is in exclusive mode (TIOCEXCL).
  bool SlaveExclusive() const;
  // Whether someone holds an flock() on the slave device.
  bool SlaveLocked() const;

  // Closes the unit's end: the slave sees a hang-up.
  void HangUp();

  // Writes from the unit's end.
  void Send(const std::vector<uint8_t>& bytes) const;
  // Reads at the unit's end until n bytes arrived or the time is up.
  std::vector<uint8_t> Receive(size_t n, std::chrono::milliseconds timeout) const;

 private:
  int master_ = -1;
  std::string slavePath_;
};

// A cooked terminal unlike the line the program wants: 9600 baud, two stop
// bits, odd parity, hardware and XON/XOFF flow control, echo, CR/LF mapping.
termios CookedTermios(termios base);

// Number of descriptors this process has open.
int OpenDescriptorCount();
