#pragma once
// What the simulated unit is told on its command line, and the sizes of the
// unit it plays.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace unitsim {

inline constexpr int kFlashLength = 0x3F00;  // 16128 bytes
inline constexpr int kBlockSize = 16;
inline constexpr int kFlashBlocks = kFlashLength / kBlockSize;  // 1008
// Blocks the unit takes at most: a page size of up to 65535 bytes can raise
// the host's count well past the flash image, but never past this.
inline constexpr int kMaxBlocks = 8192;
inline constexpr int kFrameSize = 18;
// Wire time of one byte at 38400 baud, 10 bits a byte.
inline constexpr double kByteSeconds = 10.0 / 38400.0;
inline constexpr double kNever = std::numeric_limits<double>::infinity();

struct Config {
  uint8_t variant = 'A';
  int pageSize = 256;
  int eraseMs = 100;
  int rejectEvery = 0;        // every k-th good frame is answered 'X'
  double rejectRandom = 0.0;  // chance of 'X' for a good frame
  uint32_t seed = 1;
  int noise = 0;              // noise bytes before the announce
  int noiseLetters = 0;       // noise bytes, protocol letters among them, before the first announce
  bool noiseLettersEveryPowerOn = false;  // ... and before the announce after each power cycle
  bool wrongAnnounce = false;
  std::vector<int> powerCycleAfter;  // blocks programmed before each power cycle
  bool noPageSize = false;    // first 'P' goes out without its page-size bytes
  bool pace = false;
  double timeoutS = 0.0;      // 0: wait for ever
  int announceMs = 30;
  int offMs = 300;            // silence of a power cycle
  int startMs = 0;            // the unit is switched on this long after the host opens the line
  int wrongAnnounceMs = 200;
  int pageSizeRetryMs = 250;  // pause before the 'P' that carries the page size
  std::string expectHex;
  std::string expectRaw;
  std::string deviceMap;
  int com = 0;
};

}  // namespace unitsim
