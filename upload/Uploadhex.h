#pragma once
// One upload run: the dialog's timer handler, the load of the embedded image
// and the bootloader protocol, apart from any window toolkit.
#include <cstdint>

#include "image/HexFile.h"
#include "text/Outcome.h"

class ImageStream;
class PortIo;
class UploadView;

// The step of a run, as the dialog's timer dispatches on it.
enum class UploadState : int32_t {
  kNoRun = 0,            // before the main window starts the run, and after it
  kLoadPending = 1,      // the next tick loads the image
  kWaiting = 2,          // loaded: waiting for the unit's announce
  kStartRequested = 3,   // 'Y' sent
  kEraseRequested = 4,   // 'D' sent
  kProgramming = 5,      // 'P' sent
  kLoadFailed = -1,      // the load failed: ticks do nothing
};

inline constexpr int32_t kBlockFrameSize = 18;

// How far the handshake has come since the last announce that was answered.
// The unit's bytes are answered only in this order: a step's byte when the
// step before it, or the step itself, was the last one answered.
enum class Handshake {
  kNone,       // no announce answered yet
  kAnnounced,  // 'Y' sent: 'O' is next
  kStarted,    // 'D' sent: the unit's 'D' is next
  kErased,     // 'P' sent: 'P' and the page size are next
  kPaged,      // block 0 sent: 'N' and 'X' answer blocks
};

// What a run is built with. The image stream and the port belong to the main
// window and are lent for the length of the run.
struct UploadInputs {
  ImageStream& stream;
  uint8_t variantCode;  // the byte the unit announces itself with
  PortIo& port;
};

class UploadRun {
 public:
  UploadRun(UploadView& view, const UploadInputs& inputs)
      : view_(view), stream_(inputs.stream), variantCode_(inputs.variantCode), port_(inputs.port) {}

  // The texts of the waiting step; the dialog's creation handler runs it.
  void Create();
  // The main window starts the run just before it shows the dialog, so the
  // first tick loads the image; it stops the run once the dialog has closed.
  void Start() { state_ = UploadState::kLoadPending; }
  void Stop() { state_ = UploadState::kNoRun; }
  // One timer tick. Its outcome closes the dialog after a failed load (with
  // the load's error box) and at the end of the run. The state is set before
  // the outcome returns, so the ticks that arrive while a box is open do
  // nothing.
  Outcome Timer1Timer();

  UploadState State() const { return state_; }
  // The flash image and its block map, once loaded.
  const THexFile& FlashImage() const { return hexFile_; }
  int32_t BlockCount() const { return blockCount_; }  // N: blocks to send
  int32_t BlockIndex() const { return blockIndex_; }  // i: the block sent last
  int32_t PageSize() const { return pageSize_; }

 private:
  // The image stream becomes the flash image and its block count.
  Outcome LoadImage();
  // Answers at most one byte from the unit.
  Outcome PollUnit();
  void SendByte(uint8_t byte);
  void SendBlock(int32_t index);
  // True when the byte of step may be answered now.
  bool InOrder(Handshake step) const;

  UploadView& view_;
  ImageStream& stream_;
  const uint8_t variantCode_;
  PortIo& port_;

  UploadState state_ = UploadState::kNoRun;
  THexFile hexFile_;
  int32_t blockCount_ = 0;
  int32_t blockIndex_ = 0;
  int32_t pageSize_ = 0;
  Handshake handshake_ = Handshake::kNone;
};

// Sum of count bytes, taken as unsigned, modulo 65536.
uint16_t ByteSum(const uint8_t* bytes, int32_t count);
