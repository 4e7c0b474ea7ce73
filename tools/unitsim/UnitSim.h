#pragma once
// The simulated ignition unit: its bootloader's side of the wire protocol as
// a state machine over bytes and time, apart from any terminal device, so
// that a test can drive it directly and unitsim can run it on a pty.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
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

// Reads the command line (without the program name). Returns an error text,
// or nothing when the options are good.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, Config& config);
std::string Usage();

// Parses Intel HEX text of the updater's dialect (data bytes swapped in
// pairs, record types 0, 1, 2 and 4) into a flash image of kFlashLength
// bytes, unset bytes 0xFF. Returns an error text, or nothing.
std::optional<std::string> ParseExpectedHex(const std::string& text, std::vector<uint8_t>& image);

// The blocks a host has to send for the image: up to the last non-blank
// block, raised to whole pages when a page holds at least one block.
int ExpectedBlockCount(const std::vector<uint8_t>& image, int pageSize);

// The byte-level bootloader. Times are seconds on any monotonic clock.
class Unit {
 public:
  Unit(const Config& config, std::vector<uint8_t> expected);

  // Switched on: noise, announces.
  void PowerOn(double now);
  // Leaves the unit off until the given time, then switches it on.
  void SwitchOnAt(double when) {
    state_ = State::kOff;
    due_ = when;
  }
  // One byte from the host.
  void Receive(uint8_t byte, double now);
  // Runs what is due by now.
  void Advance(double now);
  // When Advance has something to do next (kNever: only the host can move it).
  double NextEvent() const;
  // Bytes to send to the host since the last call, in order.
  std::string TakeOutput();
  bool Powered() const { return state_ != State::kOff; }

  // The end mark arrived, or the run broke down.
  bool Ended() const { return state_ == State::kEnded; }
  // The programmed blocks equal the expected image.
  bool Verified() const;
  const std::string& Failure() const { return failure_; }

  int Programmed() const { return writeIndex_; }
  int ExpectedBlocks() const { return expectedBlocks_; }
  int Rejects() const { return rejects_; }
  int BadFrames() const { return badFrames_; }
  int Restarts() const { return restarts_; }

 private:
  enum class State { kOff, kAnnouncing, kWaitErase, kErasing, kWaitProgram, kPageRetry,
                     kProgramming, kEndMark, kEnded };

  void Send(uint8_t byte) { output_.push_back(static_cast<char>(byte)); }
  void SendPageSize();
  void Frame(uint8_t byte, double now);
  void Fail(const std::string& why);

  Config config_;
  std::vector<uint8_t> expected_;
  int expectedBlocks_ = 0;
  std::vector<std::array<uint8_t, kBlockSize>> flash_;

  State state_ = State::kOff;
  double due_ = kNever;            // next timed step of the current state
  double wrongUntil_ = 0;
  bool wrongDone_ = false;
  bool pageSizeOmitted_ = false;
  std::string output_;
  std::vector<uint8_t> frame_;
  int writeIndex_ = 0;
  int sessionBlocks_ = 0;
  size_t nextPowerCycle_ = 0;
  int goodFrames_ = 0;
  int rejects_ = 0;
  int badFrames_ = 0;
  int restarts_ = 0;
  int powerOns_ = 0;
  std::string failure_;
  std::mt19937 random_;
};

// The machine-readable last line, e.g.
// "RESULT ok blocks=256 expected=256 rejects=3 bad=0 restarts=1 elapsed=1.234".
std::string ResultLine(const std::string& result, const Unit& unit, double elapsedS);

// Writes or replaces the line "COMn = path" in a device map file, keeping
// its other lines; the file is replaced whole. Returns an error text or nothing.
std::optional<std::string> WriteDeviceMapEntry(const std::string& file, int com,
                                               const std::string& path);

}  // namespace unitsim
