#include "upload/Uploadhex.h"

#include <algorithm>
#include <cstdint>

#include "image/ImageStream.h"
#include "serial/PortIo.h"
#include "upload/UploadView.h"
#include "text/Texts.h"

namespace {

// Bytes the unit sends.
constexpr uint8_t kUnitStarted = 'O';
constexpr uint8_t kUnitErased = 'D';
constexpr uint8_t kUnitReady = 'P';
constexpr uint8_t kUnitAccepted = 'N';
constexpr uint8_t kUnitRejected = 'X';

// Bytes the host sends.
constexpr uint8_t kHostStart = 'Y';
constexpr uint8_t kHostErase = 'D';
constexpr uint8_t kHostProgram = 'P';
constexpr uint8_t kHostEnd = 'E';
constexpr uint8_t kFrameStart = ';';

}  // namespace

void UploadRun::Create() {
  view_.SetCaption(texts::kCaptionWaiting);
  view_.SetLabelInfo(texts::kInfoWaiting);
  view_.SetLabelInfo1(texts::kInfo1Waiting);
  view_.SetLabelInfo2(texts::kInfo2Waiting);
  view_.SetProgress(0);
}

Outcome UploadRun::Timer1Timer() {
  switch (state_) {
    case UploadState::kNoRun:
    case UploadState::kLoadFailed:
      return Outcome::None();
    case UploadState::kLoadPending:
      // A load that succeeds polls the port in the same tick.
      if (Outcome loaded = LoadImage(); state_ == UploadState::kLoadFailed) return loaded;
      return PollUnit();
    case UploadState::kWaiting:
    case UploadState::kStartRequested:
    case UploadState::kEraseRequested:
    case UploadState::kProgramming:
      return PollUnit();
  }
  return Outcome::None();
}

Outcome UploadRun::LoadImage() {
  AllocImage(hexFile_, kFlashImageLength);
  const ParseResult parsed = ParseHex(hexFile_, stream_);
  if (parsed.code != 0) {
    state_ = UploadState::kLoadFailed;
    return Outcome::Close(ParseErrorMessage(parsed));
  }

  const int32_t blocks = BuildBlockMap(hexFile_, kFlashBlockSize);
  if (blocks <= 0) {
    state_ = UploadState::kLoadFailed;
    return Outcome::Close(BlockMapErrorMessage(blocks));
  }
  // Up to the last non-blank block, so that blank gaps inside the firmware
  // are sent as well and nothing after a gap is left out.
  blockCount_ = BlocksToSend(hexFile_);
  state_ = UploadState::kWaiting;
  return Outcome::None();
}

Outcome UploadRun::PollUnit() {
  if (port_.BytesWaiting() == 0) return Outcome::None();
  uint8_t byte = 0;
  port_.Read(&byte, 1);

  // Each case tests the same byte; only the end of the run stops early. A
  // letter out of the handshake's order is noise (a unit powering up, say)
  // and is dropped like any other; a new announce starts the order again.
  // The unit is answered first and the window updated after: a window's
  // update may repaint at once (a progress bar does), and the unit need not
  // wait for that.
  if (byte == variantCode_) {
    SendByte(kHostStart);
    state_ = UploadState::kStartRequested;
    handshake_ = Handshake::kAnnounced;
    view_.SetCaption(texts::kCaptionStarting);
    view_.SetLabelInfo(texts::kInfoStarting);
    view_.SetLabelInfo1(texts::kInfo1Starting);
    view_.SetLabelInfo2(texts::kInfo2Starting);
  }
  if (byte == kUnitStarted && InOrder(Handshake::kStarted)) {
    SendByte(kHostErase);
    state_ = UploadState::kEraseRequested;
    handshake_ = Handshake::kStarted;
    view_.SetCaption(texts::kCaptionErasing);
    view_.SetLabelInfo(texts::kInfoErasing);
  }
  if (byte == kUnitErased && InOrder(Handshake::kErased)) {
    SendByte(kHostProgram);
    state_ = UploadState::kProgramming;
    handshake_ = Handshake::kErased;
    view_.SetCaption(texts::kCaptionProgramming);
    view_.SetLabelInfo(texts::kInfoProgramming);
  }
  // A 'P' out of order is dropped alone: the bytes after it are read as bytes
  // of their own, not as a page size.
  if (byte == kUnitReady && InOrder(Handshake::kPaged)) {
    // A page-size byte that did not arrive within the read time-out leaves
    // everything as it was: the unit's next 'P' or the user's Cancel decides.
    uint8_t high = 0;
    uint8_t low = 0;
    if (port_.Read(&high, 1) == 1 && port_.Read(&low, 1) == 1) {
      pageSize_ = static_cast<int32_t>(high) * 256 + low;
      blockIndex_ = 0;
      SendBlock(0);
      handshake_ = Handshake::kPaged;
      // A page smaller than a block holds no whole block: N stays as it is.
      const int32_t perPage = hexFile_.BlockSize > 0 ? pageSize_ / hexFile_.BlockSize : 0;
      if (perPage > 0) {
        // Each restart may raise N again from where it stands; it never wraps.
        const int64_t raised = (int64_t{blockCount_} + perPage - 1) / perPage * perPage;
        blockCount_ = static_cast<int32_t>(std::min<int64_t>(raised, INT32_MAX / perPage * perPage));
      }
    }
  }
  if (byte == kUnitAccepted && handshake_ == Handshake::kPaged) {
    int64_t percent = blockCount_ > 0 ? int64_t{blockIndex_} * 100 / blockCount_ : 0;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    ++blockIndex_;
    if (blockIndex_ >= blockCount_) {
      SendByte(kHostEnd);
      SendByte(kHostEnd);
      view_.SetProgress(static_cast<int>(percent));
      return Outcome::Close();
    }
    SendBlock(blockIndex_);
    view_.SetProgress(static_cast<int>(percent));
  }
  if (byte == kUnitRejected && handshake_ == Handshake::kPaged) SendBlock(blockIndex_);
  return Outcome::None();
}

bool UploadRun::InOrder(Handshake step) const {
  // The step repeated, or the one after the last step answered.
  return handshake_ == step || static_cast<int>(handshake_) + 1 == static_cast<int>(step);
}

void UploadRun::SendByte(uint8_t byte) { port_.Write(&byte, 1); }

void UploadRun::SendBlock(int32_t index) {
  uint8_t frame[kBlockFrameSize];
  frame[0] = kFrameStart;
  // Blocks past the flash image (a page size that raised N beyond it) are
  // sent blank, as erased FLASH reads.
  const int64_t start = int64_t{index} * kFlashBlockSize;
  for (int32_t k = 0; k < kFlashBlockSize; ++k) {
    const int64_t offset = start + k;
    const bool inside = hexFile_.Data && offset >= 0 && offset < hexFile_.Length;
    frame[1 + k] = inside ? hexFile_.Data[static_cast<size_t>(offset)] : 0xFF;
  }
  frame[kBlockFrameSize - 1] = static_cast<uint8_t>(ByteSum(frame + 1, kFlashBlockSize) & 0xFF);
  port_.Write(frame, kBlockFrameSize);
}

uint16_t ByteSum(const uint8_t* bytes, int32_t count) {
  uint32_t sum = 0;
  for (int32_t k = 0; k < count; ++k) sum += bytes[k];
  return static_cast<uint16_t>(sum & 0xFFFF);
}
