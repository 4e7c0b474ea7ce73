// Speed of the load of a full payload area and of packing an updater.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/Container.h"
#include "image/HexFile.h"
#include "image/ImageStream.h"
#include "image/Packager.h"

namespace {

// Intel HEX text of 16-byte data records over the whole flash image, repeated
// until the text fills the payload area, then the end-of-file record.
std::string FullPayloadText() {
  std::string text;
  const std::string end = ":00000001FF\r\n";
  char line[64];
  for (int record = 0;; ++record) {
    const int offset = (record * 16) % kFlashImageLength;
    unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
    std::string data;
    for (int k = 0; k < 16; ++k) {
      const unsigned byte = (record + k * 7) & 0xFF;
      sum += byte;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      data += hex;
    }
    std::snprintf(line, sizeof line, ":10%04X00%s%02X\r\n", offset, data.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
    if (text.size() + std::string(line).size() + end.size() > container::kPayloadSize) break;
    text += line;
  }
  return text + end;
}

std::vector<uint8_t> PackedImage(const std::string& text) {
  std::vector<uint8_t> image = TemplateImage();
  EmbedImage(image, std::vector<uint8_t>(text.begin(), text.end()), 'A', "261212d_mirval_v80.hex");
  return image;
}

void BM_LoadFullPayload(benchmark::State& state) {
  const std::string text = FullPayloadText();
  const std::vector<uint8_t> image = PackedImage(text);
  THexFile hex;
  for (auto _ : state) {
    ImageStream stream(image);
    AllocImage(hex, kFlashImageLength);
    const ParseResult result = ParseHex(hex, stream);
    if (result.code != 0) state.SkipWithError("the payload did not load");
    benchmark::DoNotOptimize(BuildBlockMap(hex, kFlashBlockSize));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadFullPayload)->Unit(benchmark::kMillisecond);

// Finding the image in a 4 MiB executable and embedding a full payload.
void BM_PackUpdater(benchmark::State& state) {
  const std::string text = FullPayloadText();
  const std::vector<uint8_t> hex(text.begin(), text.end());
  std::vector<uint8_t> exe(4 << 20, 0x90);
  const std::vector<uint8_t> image = TemplateImage();
  std::copy(image.begin(), image.end(), exe.begin() + (3 << 20));
  for (auto _ : state) {
    std::vector<uint8_t> copy = exe;
    if (EmbedImage(copy, hex, 'A', "261212d_mirval_v80.hex") != EmbedResult::kOk)
      state.SkipWithError("no image header");
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(exe.size()));
}
BENCHMARK(BM_PackUpdater)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
