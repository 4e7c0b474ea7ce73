// The protocol host over arbitrary unit byte streams, with any page size and
// block count: it never reads outside the flash image and only ever writes
// 'Y', 'D', 'P', the end mark, or a well-formed frame of the block it is at.
#include <algorithm>
#include <iterator>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "image/HexFile.h"
#include "image/ImageStream.h"
#include "tests/support/FlashImage.h"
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

// The embedded image whose first n blocks hold a pattern, made once for each n.
const std::vector<uint8_t>& ImageWithBlocks(int32_t n) {
  static std::map<int32_t, std::vector<uint8_t>> images;
  auto found = images.find(n);
  if (found != images.end()) return found->second;
  std::vector<uint8_t> flash(kFlashImageLength, 0xFF);
  for (int32_t k = 0; k < n * 16; ++k) flash[static_cast<size_t>(k)] = static_cast<uint8_t>(k * 31 + 7);
  return images.emplace(n, EmbeddedImageOf(flash)).first->second;
}

// Block counts the image may hold: the ends of the range, around a page of
// 16 blocks, and near the end of the flash image.
constexpr int32_t kBlockCounts[] = {1, 3, 4, 7, 15, 16, 17, 100, 255, 256, 500, 1000, 1007, 1008};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t blocks = kBlockCounts[(data[0] | (data[1] << 8)) % std::size(kBlockCounts)];
  const uint8_t variant = static_cast<uint8_t>("0123AB"[data[2] % 6]);  // as the packager writes them
  ImageStream stream(ImageWithBlocks(blocks));
  ScriptPort port(data + 3, size - 3);
  QuietView view;
  UploadRun run(view, UploadInputs{stream, variant, port});
  run.Start();  // the first tick loads the image, then answers as every later one

  while (!port.Done() && !view.closed) {
    const size_t before = port.written.size();
    if (run.Timer1Timer().ClosesWindow()) view.closed = true;
    const uint8_t* out = port.written.data() + before;
    const size_t n = port.written.size() - before;
    // One tick writes at most: a single reply byte, a frame, or the end mark.
    if (n == 1 && !std::strchr("YDP", out[0])) __builtin_trap();
    if (n == 2 && (out[0] != 'E' || out[1] != 'E' || !view.closed)) __builtin_trap();
    if (n == 18) CheckFrame(out, run.FlashImage(), run.BlockIndex());
    if (n != 0 && n != 1 && n != 2 && n != 18) __builtin_trap();
    if (run.State() == UploadState::kLoadFailed) __builtin_trap();
  }
  return 0;
}
