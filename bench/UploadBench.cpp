// A full 1008-block upload against unitsim over a pseudo-terminal, driven as
// the Linux dialog drives it: the handler runs as soon as the port is
// readable, and on a timer tick every millisecond besides.
//   paced:   unitsim holds each byte for its wire time at 38400 baud; reported
//            as the ratio of the programming time to the wire-time bound.
//   instant: unitsim answers at once; reported as host time per block.
// And the machine's own stalls, which both sides of a paced upload meet.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct UploadTimes {
  double seconds = 0;   // host: from the start of programming to the end mark
  double replyMed = 0;  // unit: ms from its 'N' or 'X' to the host's answer
  double replyP99 = 0;
  double unitLate = 0;  // unitsim's own lateness in all, seconds
};

// A number field "name=value" of unitsim's RESULT line; 0 when absent.
double ResultField(const std::string& output, const std::string& name) {
  const auto at = output.rfind(" " + name + "=");
  return at == std::string::npos ? 0 : std::atof(output.c_str() + at + name.size() + 2);
}

UploadTimes TimedUpload(bool paced, benchmark::State& state) {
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
    return {};
  }
  UploadRun run(window, UploadInputs{stream, 'A', *form.Port});
  run.Start();

  using Clock = std::chrono::steady_clock;
  Clock::time_point start{};
  auto handler = [&] {
    if (run.Timer1Timer().ClosesWindow()) window.closed = true;
    if (start == Clock::time_point{} && run.State() == UploadState::kProgramming) start = Clock::now();
  };
  // The dialog's two wake-ups: the port's descriptor turning readable (level
  // triggered, as a socket notifier is) and a 1 ms timer started afresh after
  // each tick.
  int arrival = static_cast<int>(form.Port->WatchArrival());
  auto nextTick = Clock::now() + 1ms;
  const auto limit = Clock::now() + 120s;
  while (!window.closed && Clock::now() < limit) {
    const auto wait = std::max(Clock::duration::zero(), nextTick - Clock::now());
    if (arrival > 0) {
      pollfd port{arrival, POLLIN, 0};
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      if (ppoll(&port, 1, &timeout, nullptr) > 0) {
        if (port.revents & (POLLHUP | POLLERR | POLLNVAL)) arrival = -1;  // the timer alone goes on
        else if (port.revents & POLLIN) handler();
      }
    } else {
      std::this_thread::sleep_for(wait);
    }
    if (!window.closed && Clock::now() >= nextTick) {
      handler();
      nextTick = Clock::now() + 1ms;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  form.ClosePort();
  if (unitsim.Wait(20s) != 0 || run.BlockCount() != kBlocks) state.SkipWithError("unitsim did not verify the image");
  const std::string out = ReadFileText(options.stdoutPath);
  return {seconds, ResultField(out, "reply_med"), ResultField(out, "reply_p99"), ResultField(out, "late")};
}

void BM_UploadPaced(benchmark::State& state) {
  UploadTimes times;
  for (auto _ : state) {
    times = TimedUpload(true, state);
    state.SetIterationTime(times.seconds);
  }
  state.counters["wire_bound_s"] = kWireSeconds;
  state.counters["ratio_to_wire"] = times.seconds / kWireSeconds;
  // The same without the time unitsim itself answered late (a late wake-up,
  // the machine stalling it), which a real unit would not add.
  state.counters["ratio_less_unit_late"] = (times.seconds - times.unitLate) / kWireSeconds;
  state.counters["reply_med_ms"] = times.replyMed;
  state.counters["reply_p99_ms"] = times.replyP99;
}
BENCHMARK(BM_UploadPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_UploadInstant(benchmark::State& state) {
  UploadTimes times;
  for (auto _ : state) {
    times = TimedUpload(false, state);
    state.SetIterationTime(times.seconds);
  }
  state.counters["ms_per_block"] = times.seconds * 1000 / kBlocks;
  state.counters["reply_med_ms"] = times.replyMed;
}
BENCHMARK(BM_UploadInstant)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// How late a process wakes from 1 ms sleeps over 5 s on this machine: a
// stall that falls on the host or on unitsim costs one block that long.
void BM_MachineStalls(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  int sleeps = 0, overOneMs = 0;
  double totalMs = 0, worstMs = 0;
  for (auto _ : state) {
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
      const auto before = Clock::now();
      std::this_thread::sleep_for(1ms);
      const double lateMs = std::chrono::duration<double, std::milli>(Clock::now() - before - 1ms).count();
      ++sleeps;
      totalMs += lateMs;
      worstMs = std::max(worstMs, lateMs);
      if (lateMs > 1.0) ++overOneMs;
    }
  }
  state.counters["sleeps"] = sleeps;
  state.counters["late_mean_ms"] = sleeps ? totalMs / sleeps : 0;
  state.counters["late_over_1ms"] = overOneMs;
  state.counters["late_max_ms"] = worstMs;
}
BENCHMARK(BM_MachineStalls)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
