/*
 * Implements the bootloader state machine. A caller feeds host bytes through Receive, calls
 * Advance once NextEvent is due, and drains what the unit sends with TakeOutput. Power-on leads to
 * announcing; a 'Y' brings 'O', a 'D' an erase and its own 'D', and a 'P' the page size. Frames
 * then follow, each answered with 'N' or 'X', until two 'E's end the run. Every fault choice comes
 * from the Faults member, and Verified compares the programmed blocks with the expected image
 * afterwards.
 */
#include "tools/unitsim/Unit.h"

#include <algorithm>

#include "tools/unitsim/ExpectedHex.h"

namespace unitsim {

Unit::Unit(const Config& config, std::vector<uint8_t> expected)
    : config_(config), faults_(config), expected_(std::move(expected)) {
  // A shorter image is padded blank and a longer one is cut to kFlashLength, so every offset below
  // kFlashLength can be read.
  expected_.resize(kFlashLength, 0xFF);
  expectedBlocks_ = ExpectedBlockCount(expected_, config_.pageSize);
  std::array<uint8_t, kBlockSize> blank;
  blank.fill(0xFF);
  flash_.assign(kMaxBlocks, blank);
}

void Unit::PowerOn(double now) {
  state_ = State::kAnnouncing;
  frame_.clear();
  hostFrameLeft_ = 0;
  sessionBlocks_ = 0;
  // Only per-session state is reset; programmed blocks, counters and the failure reason carry over
  // a power cycle.
  output_ += faults_.PowerUpNoise();
  faults_.StartAnnouncing(now);
  due_ = now;
  // With due_ = now, this Advance sends the first announce right after the noise.
  Advance(now);
}

void Unit::Advance(double now) {
  // Nothing runs before the current state's deadline, so callers may call this early.
  if (now < due_) return;
  switch (state_) {
    case State::kOff:
      PowerOn(now);
      break;
    case State::kAnnouncing:
      Send(faults_.AnnounceByte(now));
      // Announces repeat every announceMs until the host's 'Y' moves the state on.
      due_ = now + config_.announceMs / 1000.0;
      break;
    case State::kErasing:
      Send('D');
      state_ = State::kWaitProgram;
      due_ = kNever;
      break;
    case State::kPageRetry:
      SendPageSize();
      break;
    default:
      // States that wait only on the host get no deadline, so a loop waiting on NextEvent does not
      // spin on them.
      due_ = kNever;
      break;
  }
}

std::string Unit::TakeOutput(size_t* programStart) {
  if (programStart) *programStart = programStart_;
  programStart_ = std::string::npos;
  std::string out;
  out.swap(output_);
  return out;
}

void Unit::SendPageSize() {
  // The offset is taken before the 'P' is appended, so it points at that 'P' in the output still
  // to be taken.
  programStart_ = output_.size();
  Send('P');
  Send(static_cast<uint8_t>(config_.pageSize >> 8));
  Send(static_cast<uint8_t>(config_.pageSize & 0xFF));
  // Each session writes from block 0 again, so after a power cycle the host has to send the image
  // from its start.
  writeIndex_ = 0;
  frame_.clear();
  state_ = State::kProgramming;
  due_ = kNever;
}

void Unit::Receive(uint8_t byte, double now) {
  // Outside frame handling, each byte is checked for a stray end mark first; when that ends the
  // run, the byte goes no further.
  if (state_ != State::kProgramming && state_ != State::kEndMark) {
    WatchForEndMark(byte);
    if (state_ == State::kEnded) return;
  }
  switch (state_) {
    case State::kAnnouncing:
      if (byte == 'Y') {
        Send('O');
        state_ = State::kWaitErase;
        due_ = kNever;
      }
      break;
    case State::kWaitErase:
      if (byte == 'D') {
        for (auto& block : flash_) block.fill(0xFF);
        writeIndex_ = 0;
        state_ = State::kErasing;
        due_ = now + config_.eraseMs / 1000.0;
      }
      break;
    case State::kWaitProgram:
      if (byte != 'P') break;
      if (faults_.OmitPageSize()) {
        Send('P');
        state_ = State::kPageRetry;
        due_ = now + config_.pageSizeRetryMs / 1000.0;
      } else {
        SendPageSize();
      }
      break;
    case State::kProgramming:
      Frame(byte, now);
      break;
    case State::kEndMark:
      // The end mark is two 'E's: Frame took the first, and anything but a second one fails the
      // run.
      if (byte == 'E')
        EndMarkComplete();
      else
        Fail("broken-end-mark");
      break;
    default:  // switched off, erasing, ended: the byte is lost
      break;
  }
}

// Outside programming the host has no business sending an end mark; one
// that comes anyway (the host counted noise as the unit's answers) ends the
// run as a failure even though a real unit would drop it. Frames the host
// sends outside programming are skipped whole, so that an 'E' among their
// data is not taken for one.
void Unit::WatchForEndMark(uint8_t byte) {
  if (hostFrameLeft_ > 0) {
    --hostFrameLeft_;
  } else if (byte == ';') {
    // Counted from the ';' itself: kFrameSize - 1 more bytes belong to the frame and are skipped.
    hostFrameLeft_ = kFrameSize - 1;
  } else if (byte == 'E') {
    Fail(kEndMarkBeforeImage);
  }
}

void Unit::EndMarkComplete() {
  state_ = State::kEnded;
  due_ = kNever;
  // The run ends either way; too few blocks adds a reason only when none is set yet.
  if (writeIndex_ < expectedBlocks_ && failure_.empty()) failure_ = kEndMarkBeforeImage;
}

void Unit::Frame(uint8_t byte, double now) {
  if (frame_.empty()) {
    if (byte == 'E') {
      state_ = State::kEndMark;
    } else if (byte != ';') {
      ++badFrames_;  // a stray byte between frames
    } else {
      frame_.push_back(byte);
    }
    return;
  }
  frame_.push_back(byte);
  if (frame_.size() < static_cast<size_t>(kFrameSize)) return;

  unsigned sum = 0;
  // The checksum is the low byte of the sum of the data bytes: data summing to 0x1234 needs a last
  // byte of 0x34.
  for (int k = 1; k <= kBlockSize; ++k) sum += frame_[static_cast<size_t>(k)];
  const bool good = (sum & 0xFF) == frame_[kFrameSize - 1];
  std::array<uint8_t, kBlockSize> block;
  std::copy(frame_.begin() + 1, frame_.begin() + 1 + kBlockSize, block.begin());
  frame_.clear();
  // A bad checksum is answered before Faults sees the frame, so it does not count as a good frame
  // for rejectEvery.
  if (!good) {
    ++badFrames_;
    Send('X');
    return;
  }
  if (faults_.RejectGoodFrame()) {
    ++rejects_;
    Send('X');
    return;
  }
  if (writeIndex_ >= kMaxBlocks) {
    Fail("too-many-blocks");
    return;
  }
  flash_[static_cast<size_t>(writeIndex_)] = block;
  ++writeIndex_;
  ++sessionBlocks_;
  // The block stays written but no 'N' goes out. Clearing hostFrameLeft_ makes the next session
  // watch for end marks from a frame boundary, and after offMs the kOff case of Advance switches
  // the unit on again.
  if (faults_.PowerCycleNow(sessionBlocks_)) {
    // Power lost right after programming the block, before its 'N'.
    ++restarts_;
    state_ = State::kOff;
    hostFrameLeft_ = 0;
    due_ = now + config_.offMs / 1000.0;
    return;
  }
  Send('N');
}

void Unit::Fail(const std::string& why) {
  // Only the first reason is kept.
  if (failure_.empty()) failure_ = why;
  state_ = State::kEnded;
  due_ = kNever;
}

bool Unit::Verified() const {
  if (state_ != State::kEnded || !failure_.empty()) return false;
  if (writeIndex_ != expectedBlocks_) return false;
  for (int block = 0; block < writeIndex_; ++block) {
    for (int k = 0; k < kBlockSize; ++k) {
      const int offset = block * kBlockSize + k;
      // Blocks past kFlashLength, which rounding up to a page can add, must be blank.
      const uint8_t want = offset < kFlashLength ? expected_[static_cast<size_t>(offset)] : 0xFF;
      if (flash_[static_cast<size_t>(block)][static_cast<size_t>(k)] != want) return false;
    }
  }
  return true;
}

}  // namespace unitsim
