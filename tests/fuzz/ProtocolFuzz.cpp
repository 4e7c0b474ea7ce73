// The protocol host over arbitrary unit byte streams, with any page size and
// block count: it never reads outside the flash image and only ever writes
// 'Y', 'D', 'P', the end mark, or a well-formed frame of the block it is at;
// and it answers the unit's letters only in the handshake's order, counted
// since the last announce it answered, so that no 'D', 'P', frame or end mark
// goes out unless the steps before it did (noise cannot end a run).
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
  size_t Position() const { return pos_; }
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

// The embedded image with n blocks to send, made once for each n: blocks 0
// and n - 1 and every 64th block between hold a pattern, the others are
// blank gaps (sent all the same). Few records keep each input's load short.
const std::vector<uint8_t>& ImageWithBlocks(int32_t n) {
  static std::map<int32_t, std::vector<uint8_t>> images;
  auto found = images.find(n);
  if (found != images.end()) return found->second;
  std::vector<uint8_t> flash(kFlashImageLength, 0xFF);
  for (int32_t block = 0; block < n; ++block) {
    if (block % 64 != 0 && block != n - 1) continue;
    for (int32_t k = block * 16; k < block * 16 + 16; ++k) flash[static_cast<size_t>(k)] = static_cast<uint8_t>(k * 31 + 7);
  }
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

  // How far the host's replies have led the handshake since the last 'Y':
  // 0 nothing answered, 1 'Y', 2 'D', 3 'P', 4 block 0 after a whole 'P'.
  // A step's letter is answered at the step before it or at its own.
  int level = 0;
  const uint8_t* unit = data + 3;
  while (!port.Done() && !view.closed) {
    const size_t before = port.written.size();
    const size_t at = port.Position();
    if (run.Timer1Timer().ClosesWindow()) view.closed = true;
    const uint8_t* out = port.written.data() + before;
    const size_t n = port.written.size() - before;
    const size_t consumed = port.Position() - at;
    if (run.State() == UploadState::kLoadFailed || consumed == 0) __builtin_trap();
    // One tick writes at most: a single reply byte, a frame, or the end mark.
    if (n == 1 && !std::strchr("YDP", out[0])) __builtin_trap();
    if (n == 2 && (out[0] != 'E' || out[1] != 'E' || !view.closed)) __builtin_trap();
    if (n == 18) CheckFrame(out, run.FlashImage(), run.BlockIndex());
    if (n != 0 && n != 1 && n != 2 && n != 18) __builtin_trap();

    // The reply the byte deserves in the handshake's order, and nothing else.
    auto expect = [&](bool answered, size_t length, int next) {
      if (answered ? n != length : n != 0) __builtin_trap();
      if (answered) level = next;
    };
    const uint8_t byte = unit[at];
    if (consumed != 1 && !(byte == 'P' && (level == 3 || level == 4))) __builtin_trap();
    if (byte == variant) {
      expect(true, 1, 1);
    } else if (byte == 'O') {
      expect(level == 1 || level == 2, 1, 2);
    } else if (byte == 'D') {
      expect(level == 2 || level == 3, 1, 3);
    } else if (byte == 'P') {
      // In order, it takes its page size along; a page size cut short by the
      // end of the stream leaves everything as it was.
      expect((level == 3 || level == 4) && consumed == 3, 18, 4);
      if (n == 18 && run.BlockIndex() != 0) __builtin_trap();
    } else if (byte == 'N') {
      expect(level == 4, view.closed ? 2 : 18, 4);
    } else if (byte == 'X') {
      expect(level == 4, 18, 4);
    } else {
      expect(false, 0, level);
    }
  }
  return 0;
}
