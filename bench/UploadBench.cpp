// A full 1008-block upload against unitsim over a pseudo-terminal, driven as
// the dialog drives it: one timer tick a millisecond.
//   paced:   unitsim holds each byte for its wire time at 38400 baud; reported
//            as the ratio of the programming time to the wire-time bound.
//   instant: unitsim answers at once; reported as host time per block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/MainController.h"
#include "image/ImageStream.h"
#include "image/Packager.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "upload/UploadView.h"
#include "upload/Uploadhex.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBlocks = 1008;
// 1008 frames of 18 bytes and their 1-byte answers, 10 bits a byte.
constexpr double kWireSeconds = kBlocks * (18 + 1) * 10 / 38400.0;

// Intel HEX text whose 1008 blocks all hold data.
std::string FullImageText() {
  std::string text;
  char line[64];
  for (int block = 0; block < kBlocks; ++block) {
    const int offset = block * 16;
    unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
    std::string data;
    for (int k = 0; k < 16; ++k) {
      const unsigned byte = (block * 7 + k) & 0x7F;
      sum += byte;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      data += hex;
    }
    std::snprintf(line, sizeof line, ":10%04X00%s%02X\r\n", offset, data.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\r\n";
}

class NoWindow final : public MainView, public UploadView {
 public:
  int32_t Left() const override { return 0; }
  int32_t Top() const override { return 0; }
  int32_t Width() const override { return 0; }
  int32_t Height() const override { return 0; }
  void SetLeft(int32_t) override {}
  void SetTop(int32_t) override {}
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  void SetTitle(const std::string&) override {}
  void SelectComEntry(int32_t) override {}
  std::vector<WindowRect> Monitors() const override { return {}; }
  std::unique_ptr<UploadDialog> CreateUploadDialog(const UploadInputs&) override { return nullptr; }
  void SetCaption(const std::string&) override {}
  void SetLabelInfo(const std::string&) override {}
  void SetLabelInfo1(const std::string&) override {}
  void SetLabelInfo2(const std::string&) override {}
  void SetProgress(int) override {}
  bool closed = false;
};

// Seconds from the start of programming to the end mark.
double TimedUpload(bool paced, benchmark::State& state) {
  TempDir dir;
  ConfigHome config;
  const std::string hexPath = dir / "261212f_mirval_v80.hex";
  const std::string text = FullImageText();
  WriteFileText(hexPath, text);

  ProcessOptions options;
  options.args = {MIRVAL_UNITSIM, "--expect-hex", hexPath, "--erase-ms", "0", "--page-size", "256",
                  "--timeout", "120"};
  if (paced) options.args.push_back("--pace");
  options.stdoutPath = dir / "unitsim.out";
  ChildProcess unitsim(options);
  std::string slave;
  WaitUntil([&] {
    const std::string out = ReadFileText(options.stdoutPath);
    slave = out.substr(0, out.find('\n'));
    return out.find('\n') != std::string::npos;
  }, 10s);
  config.WriteDeviceMap("COM1 = " + slave + "\n");

  std::vector<uint8_t> image = TemplateImage();
  EmbedImage(image, std::vector<uint8_t>(text.begin(), text.end()), 'A', "261212f_mirval_v80.hex");
  ImageStream stream(image);

  NoWindow window;
  MainController form(window, {});
  form.ComIndex = 0;
  if (form.OpenPort() != 0) {
    state.SkipWithError("the port did not open");
    return 0;
  }
  UploadRun run(window, UploadInputs{stream, 'A', *form.Port});
  run.Start();

  std::chrono::steady_clock::time_point start{};
  auto tick = std::chrono::steady_clock::now();
  const auto limit = tick + 120s;
  while (!window.closed && tick < limit) {
    if (run.Timer1Timer().ClosesWindow()) window.closed = true;
    if (start == std::chrono::steady_clock::time_point{} && run.State() == UploadState::kProgramming)
      start = std::chrono::steady_clock::now();
    tick += 1ms;
    std::this_thread::sleep_until(tick);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  form.ClosePort();
  if (unitsim.Wait(20s) != 0 || run.BlockCount() != kBlocks) state.SkipWithError("unitsim did not verify the image");
  return seconds;
}

void BM_UploadPaced(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    seconds = TimedUpload(true, state);
    state.SetIterationTime(seconds);
  }
  state.counters["wire_bound_s"] = kWireSeconds;
  state.counters["ratio_to_wire"] = seconds / kWireSeconds;
}
BENCHMARK(BM_UploadPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_UploadInstant(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    seconds = TimedUpload(false, state);
    state.SetIterationTime(seconds);
  }
  state.counters["ms_per_block"] = seconds * 1000 / kBlocks;
}
BENCHMARK(BM_UploadInstant)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
