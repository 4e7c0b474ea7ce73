#pragma once
// The simulated ignition unit: its bootloader's side of the wire protocol as
// a state machine over bytes and time, apart from any terminal device, so
// that a test can drive it directly and unitsim can run it on a pty.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/unitsim/Config.h"
#include "tools/unitsim/Faults.h"

namespace unitsim {

// Failure reasons the report names.
inline constexpr char kEndMarkBeforeImage[] = "end-mark-before-image";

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
  double NextEvent() const { return due_; }
  // Bytes to send to the host since the last call, in order. When given,
  // programStart receives the offset of the 'P' that starts programming
  // (the one with the page size), or npos when there is none among them.
  std::string TakeOutput(size_t* programStart = nullptr);
  bool Powered() const { return state_ != State::kOff; }
  // Taking frames: what it sends on a byte is an 'N' or 'X' for a frame.
  bool Programming() const { return state_ == State::kProgramming; }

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
  void WatchForEndMark(uint8_t byte);
  void EndMarkComplete();
  void Fail(const std::string& why);

  Config config_;
  Faults faults_;
  std::vector<uint8_t> expected_;
  int expectedBlocks_ = 0;
  std::vector<std::array<uint8_t, kBlockSize>> flash_;

  State state_ = State::kOff;
  double due_ = kNever;            // next timed step of the current state
  std::string output_;
  size_t programStart_ = std::string::npos;  // in output_
  std::vector<uint8_t> frame_;
  int hostFrameLeft_ = 0;          // bytes of a host frame still to come outside programming
  int writeIndex_ = 0;
  int sessionBlocks_ = 0;
  int rejects_ = 0;
  int badFrames_ = 0;
  int restarts_ = 0;
  std::string failure_;
};

}  // namespace unitsim
