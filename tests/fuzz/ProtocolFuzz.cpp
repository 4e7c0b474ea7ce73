// The protocol host over arbitrary unit byte streams, with any page size and
// block count: it never reads outside the flash image and only ever writes
// 'Y', 'D', 'P', the end mark, or a well-formed frame of the block it is at.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/HexFile.h"
#include "serial/PortIo.h"
#include "upload/UploadView.h"
#include "upload/Uploadhex.h"

namespace {

class ScriptPort final : public PortIo {
 public:
  ScriptPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t BytesWaiting() override { return static_cast<uint32_t>(size_ - pos_); }
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    const size_t count = std::min<size_t>(n, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, count);
    pos_ += count;
    return static_cast<uint32_t>(count);
  }
  void Write(const uint8_t* bytes, uint32_t n) override { written.insert(written.end(), bytes, bytes + n); }
  bool Done() const { return pos_ >= size_; }
  std::vector<uint8_t> written;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class QuietView final : public UploadView {
 public:
  void SetCaption(const std::string&) override {}
  void SetLabelInfo(const std::string&) override {}
  void SetLabelInfo1(const std::string&) override {}
  void SetLabelInfo2(const std::string&) override {}
  void SetProgress(int position) override {
    if (position < 0 || position > 100) __builtin_trap();
  }
  void CloseDialog() override { closed = true; }
  bool closed = false;
};

// A frame must carry exactly the block the host says it is at.
void CheckFrame(const uint8_t* frame, const THexFile& hex, int32_t index) {
  if (frame[0] != ';' || index < 0) __builtin_trap();
  uint8_t sum = 0;
  for (int k = 0; k < 16; ++k) {
    const int64_t at = int64_t{index} * 16 + k;
    const uint8_t expected = at < hex.Length ? hex.Data[at] : 0xFF;
    if (frame[1 + k] != expected) __builtin_trap();
    sum = static_cast<uint8_t>(sum + frame[1 + k]);
  }
  if (frame[17] != sum) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  QuietView view;
  UploadRun run(view);
  AllocImage(run.HexFile, kFlashImageLength);
  for (int32_t k = 0; k < kFlashImageLength; ++k) run.HexFile.Data[k] = static_cast<uint8_t>(k * 31 + 7);
  run.BlockCount = 1 + (data[0] | (data[1] << 8)) % 1008;
  run.VariantCode = static_cast<uint8_t>("0123AB"[data[2] % 6]);  // as the packager writes them
  run.UploadState = upload_state::kWaiting;
  ScriptPort port(data + 3, size - 3);
  run.Port = &port;

  while (!port.Done() && !view.closed) {
    const size_t before = port.written.size();
    run.PollUnit();
    const uint8_t* out = port.written.data() + before;
    const size_t n = port.written.size() - before;
    // One call writes at most: a single reply byte, a frame, or the end mark.
    if (n == 1 && !std::strchr("YDP", out[0])) __builtin_trap();
    if (n == 2 && (out[0] != 'E' || out[1] != 'E' || !view.closed)) __builtin_trap();
    if (n == 18) CheckFrame(out, run.HexFile, run.BlockIndex);
    if (n != 0 && n != 1 && n != 2 && n != 18) __builtin_trap();
  }
  return 0;
}
