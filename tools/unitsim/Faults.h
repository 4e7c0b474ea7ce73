#pragma once
// The faults a unit can be told to play: noise on the line while it powers
// up, a wrong announce, rejected frames, lost power, a missing page size.
// One random source, seeded from the command line, so that a run repeats.
#include <cstdint>
#include <random>
#include <string>

#include "tools/unitsim/Config.h"

namespace unitsim {

class Faults {
 public:
  explicit Faults(const Config& config) : config_(config), random_(config.seed) {}

  // What the line carries while the unit powers up, before it announces.
  std::string PowerUpNoise();
  // The announce byte to send at `now`: a wrong one for a while after the
  // first switch-on when so told, the variant after that.
  void StartAnnouncing(double now);
  uint8_t AnnounceByte(double now);
  // Called for each good frame: whether the unit answers it with 'X'.
  bool RejectGoodFrame();
  // Whether power goes after the session's programmed blocks so far.
  bool PowerCycleNow(int sessionBlocks);
  // Whether this 'P' goes out without its page size (once in a run).
  bool OmitPageSize();

 private:
  void PlainNoise(std::string& out);
  void LetterNoise(std::string& out);

  Config config_;
  std::mt19937 random_;
  int powerOns_ = 0;
  double wrongUntil_ = 0;
  bool wrongDone_ = false;
  bool pageSizeOmitted_ = false;
  int goodFrames_ = 0;
  size_t nextPowerCycle_ = 0;
};

// The bytes a host acts on when the unit sends them.
bool ProtocolLetter(uint8_t byte, uint8_t variant);

}  // namespace unitsim
