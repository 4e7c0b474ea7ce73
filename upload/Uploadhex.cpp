#include "upload/Uploadhex.h"

#include <algorithm>
#include <cstdint>

#include "image/ImageStream.h"
#include "platform/ErrorBox.h"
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

void UploadRun::Timer1Timer() {
  if (UploadState == upload_state::kNoRun) return;
  if (UploadState == upload_state::kLoadPending) LoadImage();
  if (UploadState > upload_state::kLoadPending) PollUnit();
}

void UploadRun::LoadImage() {
  AllocImage(HexFile, kFlashImageLength);

  // Without a stream there is nothing to read: the load ends like an empty text.
  ImageStream noImage({});
  const ParseResult parsed = ParseHex(HexFile, Stream ? *Stream : noImage);
  if (parsed.code != 0) {
    UploadState = upload_state::kLoadFailed;
    ShowErrorBox(ParseErrorMessage(parsed));
    view_.CloseDialog();
    return;
  }

  const int32_t blocks = BuildBlockMap(HexFile, kFlashBlockSize);
  if (blocks > 0) {
    // Up to the last non-blank block, so that blank gaps inside the
    // firmware are sent as well and nothing after a gap is left out.
    BlockCount = BlocksToSend(HexFile);
    UploadState = upload_state::kWaiting;
    return;
  }
  UploadState = upload_state::kLoadFailed;
  ShowErrorBox(BlockMapErrorMessage(blocks));
  view_.CloseDialog();
}

void UploadRun::PollUnit() {
  if (Port == nullptr) return;
  if (Port->BytesWaiting() == 0) return;
  uint8_t byte = 0;
  Port->Read(&byte, 1);

  // Each case tests the same byte; only the end of the run stops early.
  if (byte == VariantCode) {
    view_.SetCaption(texts::kCaptionStarting);
    view_.SetLabelInfo(texts::kInfoStarting);
    view_.SetLabelInfo1(texts::kInfo1Starting);
    view_.SetLabelInfo2(texts::kInfo2Starting);
    SendByte(kHostStart);
    UploadState = upload_state::kStartRequested;
  }
  if (byte == kUnitStarted) {
    view_.SetCaption(texts::kCaptionErasing);
    view_.SetLabelInfo(texts::kInfoErasing);
    SendByte(kHostErase);
    UploadState = upload_state::kEraseRequested;
  }
  if (byte == kUnitErased) {
    view_.SetCaption(texts::kCaptionProgramming);
    view_.SetLabelInfo(texts::kInfoProgramming);
    SendByte(kHostProgram);
    UploadState = upload_state::kProgramming;
  }
  if (byte == kUnitReady) {
    // A page-size byte that did not arrive within the read time-out leaves
    // everything as it was: the unit's next 'P' or the user's Cancel decides.
    uint8_t high = 0;
    uint8_t low = 0;
    if (Port->Read(&high, 1) == 1 && Port->Read(&low, 1) == 1) {
      PageSize = static_cast<int32_t>(high) * 256 + low;
      BlockIndex = 0;
      SendBlock(0);
      // A page smaller than a block holds no whole block: N stays as it is.
      const int32_t perPage = HexFile.BlockSize > 0 ? PageSize / HexFile.BlockSize : 0;
      if (perPage > 0) {
        // Each restart may raise N again from where it stands; it never wraps.
        const int64_t raised = (int64_t{BlockCount} + perPage - 1) / perPage * perPage;
        BlockCount = static_cast<int32_t>(std::min<int64_t>(raised, INT32_MAX / perPage * perPage));
      }
    }
  }
  if (byte == kUnitAccepted) {
    int64_t percent = BlockCount > 0 ? int64_t{BlockIndex} * 100 / BlockCount : 0;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    view_.SetProgress(static_cast<int>(percent));
    ++BlockIndex;
    if (BlockIndex >= BlockCount) {
      SendByte(kHostEnd);
      SendByte(kHostEnd);
      view_.CloseDialog();
      return;
    }
    SendBlock(BlockIndex);
  }
  if (byte == kUnitRejected) SendBlock(BlockIndex);
}

void UploadRun::SendByte(uint8_t byte) {
  if (Port) Port->Write(&byte, 1);
}

void UploadRun::SendBlock(int32_t index) {
  uint8_t frame[kBlockFrameSize];
  frame[0] = kFrameStart;
  // Blocks past the flash image (a page size that raised N beyond it) are
  // sent blank, as erased FLASH reads.
  const int64_t start = int64_t{index} * kFlashBlockSize;
  for (int32_t k = 0; k < kFlashBlockSize; ++k) {
    const int64_t offset = start + k;
    const bool inside = HexFile.Data && offset >= 0 && offset < HexFile.Length;
    frame[1 + k] = inside ? HexFile.Data[static_cast<size_t>(offset)] : 0xFF;
  }
  frame[kBlockFrameSize - 1] = static_cast<uint8_t>(ByteSum(frame + 1, kFlashBlockSize) & 0xFF);
  if (Port) Port->Write(frame, kBlockFrameSize);
}

uint16_t ByteSum(const uint8_t* bytes, int32_t count) {
  uint32_t sum = 0;
  for (int32_t k = 0; k < count; ++k) sum += bytes[k];
  return static_cast<uint16_t>(sum & 0xFFFF);
}
