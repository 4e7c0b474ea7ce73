#pragma once
// One upload run: the dialog's timer handler, the load of the embedded image
// and the bootloader protocol, apart from any window toolkit.
#include <cstdint>

#include "image/HexFile.h"

class ImageStream;
class PortIo;
class UploadView;

namespace upload_state {
inline constexpr int32_t kNoRun = 0;
inline constexpr int32_t kLoadPending = 1;
inline constexpr int32_t kWaiting = 2;
inline constexpr int32_t kStartRequested = 3;
inline constexpr int32_t kEraseRequested = 4;
inline constexpr int32_t kProgramming = 5;
inline constexpr int32_t kLoadFailed = -1;
}  // namespace upload_state

inline constexpr int32_t kBlockFrameSize = 18;

class UploadRun {
 public:
  explicit UploadRun(UploadView& view) : view_(view) {}

  // Handed over by the main window before the dialog is shown.
  ImageStream* Stream = nullptr;
  uint8_t VariantCode = 0;
  int32_t ComIndex = 0;
  char PortName[64] = {};
  PortIo* Port = nullptr;
  int32_t UploadState = upload_state::kNoRun;

  THexFile HexFile;
  int32_t BlockCount = 0;  // N: blocks to send
  int32_t BlockIndex = 0;  // i: the block sent last
  int32_t PageSize = 0;

  // The texts of the waiting step; the dialog's creation handler runs it.
  void Create();
  // One timer tick.
  void Timer1Timer();
  void LoadImage();
  // Answers at most one byte from the unit.
  void PollUnit();
  void SendByte(uint8_t byte);
  void SendBlock(int32_t index);

 private:
  UploadView& view_;
};

// Sum of count bytes, taken as unsigned, modulo 65536.
uint16_t ByteSum(const uint8_t* bytes, int32_t count);
