// The host's side of the bootloader exchange over an in-memory port: which
// bytes the host writes for each byte of the unit, and the state after.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "image/ImageStream.h"
#include "tests/support/FlashImage.h"
#include "tests/support/UploadFakes.h"
#include "upload/Uploadhex.h"

namespace {

constexpr int kBlocks = kFlashImageLength / kFlashBlockSize;  // 1008

// Flash image of the fixture with n blocks to send: block 0 holds 0x01..0x10,
// block 1 is blank, every other byte of the first n blocks follows a pattern,
// so that a frame from the wrong place shows. Blocks from n on are blank.
uint8_t FixtureByte(int offset, int n) {
  if (offset >= n * 16) return 0xFF;
  if (offset < 16) return static_cast<uint8_t>(offset + 1);
  if (offset < 32) return 0xFF;
  return static_cast<uint8_t>(offset * 7 + offset / 16);
}

// The embedded image that loads as that flash image, made once for each n.
const std::vector<uint8_t>& FixtureImage(int n) {
  static std::map<int, std::vector<uint8_t>> images;
  auto found = images.find(n);
  if (found != images.end()) return found->second;
  std::vector<uint8_t> flash(kFlashImageLength);
  for (int o = 0; o < kFlashImageLength; ++o) flash[o] = FixtureByte(o, n);
  return images.emplace(n, EmbeddedImageOf(flash)).first->second;
}

// The frame the unit must see for block k; past the image, erased FLASH.
std::string FrameOf(int block, int n) {
  std::string frame = ";";
  unsigned sum = 0;
  for (int k = 0; k < 16; ++k) {
    const uint8_t b = block < kBlocks ? FixtureByte(block * 16 + k, n) : 0xFF;
    frame += static_cast<char>(b);
    sum += b;
  }
  frame += static_cast<char>(sum & 0xFF);
  return frame;
}

// A write as text: printable single bytes as themselves, others in hex.
std::string Show(const std::string& write) {
  if (write.size() == 1 && write[0] > ' ' && write[0] < 0x7F) return write;
  std::string text = "[";
  char hex[4];
  for (unsigned char c : write) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    text += hex;
  }
  return text + "]";
}

// The writes of one tick: tokens separated by blanks, "#k" the frame of block k.
std::string ExpectedTick(const std::string& tokens, int n) {
  std::istringstream in(tokens);
  std::string shown;
  for (std::string token; in >> token;) {
    if (!shown.empty()) shown += ' ';
    shown += Show(token[0] == '#' ? FrameOf(std::stoi(token.substr(1)), n) : token);
  }
  return shown;
}

std::string ActualTick(const std::vector<std::string>& writes) {
  std::string shown;
  for (const auto& w : writes) {
    if (!shown.empty()) shown += ' ';
    shown += Show(w);
  }
  return shown;
}

// 'P' and its page size, high byte first.
std::string Page(int size) {
  return std::string("P") + static_cast<char>(size >> 8) + static_cast<char>(size & 0xFF);
}

std::vector<std::string> Frames(int first, int last) {
  std::vector<std::string> ticks;
  for (int k = first; k <= last; ++k) ticks.push_back("#" + std::to_string(k));
  return ticks;
}

template <typename... Parts>
std::vector<std::string> Ticks(Parts... parts) {
  std::vector<std::string> all;
  auto add = [&](const auto& part) {
    if constexpr (std::is_convertible_v<decltype(part), std::string>)
      all.push_back(part);
    else
      all.insert(all.end(), part.begin(), part.end());
  };
  (add(parts), ...);
  return all;
}

// A run over the fixture image with n blocks, started and loaded as the
// dialog's first tick loads it, talking to an in-memory unit.
struct Host {
  explicit Host(int n, uint8_t variant = 'A')
      : stream(FixtureImage(n)), run(view, UploadInputs{stream, variant, port}) {
    run.Start();
    view.Take(run.Timer1Timer());
  }

  // Bytes from the unit, answered one tick at a time until all are read or
  // the dialog has closed (its timer stops then); the writes of each tick.
  std::vector<std::string> Feed(const std::string& bytes) {
    port.Arrive(bytes);
    std::vector<std::string> ticks;
    while (port.BytesWaiting() > 0 && view.closes == 0) {
      port.writes.clear();
      view.Take(run.Timer1Timer());
      ticks.push_back(ActualTick(port.writes));
    }
    port.writes.clear();
    return ticks;
  }

  RecordingView view;
  ScriptPort port;
  ImageStream stream;
  UploadRun run;
};

std::string Ns(int count) { return std::string(static_cast<size_t>(count), 'N'); }

struct Script {
  const char* name;
  int32_t n;         // blocks the image holds (not 2: block 1 is blank)
  std::string lead;  // bytes from the unit that bring the run where the script starts
  // Bytes from the unit; each part is answered completely before the next arrives.
  std::vector<std::string> unit;
  // The host's writes, one entry per tick.
  std::vector<std::string> host;
  // After
  UploadState stateAfter;
  int32_t nAfter;
  int32_t iAfter;
  int32_t pageAfter;
  std::vector<int> progress;
  bool closed;
};

void PrintTo(const Script& c, std::ostream* os) { *os << c.name; }

std::vector<Script> Scripts() {
  using enum UploadState;
  const std::string noise("\0\xFFz", 3);
  const std::string start = "AOD";
  return {
      {"complete run with a resend", 3, "", {start + Page(64) + "NXNNN"},
       Ticks("Y", "D", "P", "#0", "#1", "#1", "#2", "#3", "E E"),
       kProgramming, 4, 4, 64, {0, 25, 50, 75}, true},
      {"wrong announce gets no reply", 4, "", {"B"}, {""}, kWaiting, 4, 0, 0, {}, false},
      {"three announces get three replies", 4, "", {"AAA"}, {"Y", "Y", "Y"},
       kStartRequested, 4, 0, 0, {}, false},
      {"noise is dropped one byte a tick", 4, "", {noise + "A"}, {"", "", "", "Y"},
       kStartRequested, 4, 0, 0, {}, false},
      // The handshake's order, counted since the last announce answered.
      {"noise N never ends a small run", 1, "", {"NNNN"}, {"", "", "", ""},
       kWaiting, 1, 0, 0, {}, false},
      {"after noise N the handshake still works", 1, "", {"NXN" + start + Page(16) + "N"},
       {"", "", "", "Y", "D", "P", "#0", "E E"}, kProgramming, 1, 1, 16, {0}, true},
      {"N, X and P before the handshake are dropped", 4, "", {"NXP", std::string("\0\x10", 2)},
       {"", "", "", "", ""}, kWaiting, 4, 0, 0, {}, false},
      {"O before the announce is dropped", 4, "", {"OAO"}, {"", "Y", "D"},
       kEraseRequested, 4, 0, 0, {}, false},
      {"D before O is dropped", 4, "", {"ADOD"}, {"Y", "", "D", "P"}, kProgramming, 4, 0, 0, {}, false},
      // The two bytes after a dropped 'P' are read as bytes of their own.
      {"P before D is dropped alone", 4, "AO", {"PD" + Page(16)}, {"", "P", "#0"},
       kProgramming, 4, 0, 16, {}, false},
      {"N and X before a whole P are dropped", 4, start, {"P", "NX", Page(16), "X"},
       {"", "", "", "#0", "#0"}, kProgramming, 4, 0, 16, {}, false},
      {"a step may repeat", 4, "", {"AAOODD" + Page(16) + Page(16) + "XXX"},
       {"Y", "Y", "D", "D", "P", "P", "#0", "#0", "#0", "#0", "#0"}, kProgramming, 4, 0, 16, {}, false},
      {"a step back is dropped", 4, start + Page(16) + "N", {"OD"}, {"", ""},
       kProgramming, 4, 1, 16, {}, false},
      {"a new announce starts the order again", 4, start + Page(16) + "N",
       {"A", "NX" + Page(16), "OD" + Page(16)}, {"Y", "", "", "", "", "", "D", "P", "#0"},
       kProgramming, 4, 0, 16, {}, false},
      {"page 128 raises one block to eight", 1, start, {Page(128) + Ns(8)},
       Ticks(Frames(0, 7), "E E"), kProgramming, 8, 8, 128, {0, 12, 25, 37, 50, 62, 75, 87}, true},
      {"page 256 raises 20 blocks to 32", 20, start, {Page(256)}, {"#0"},
       kProgramming, 32, 0, 256, {}, false},
      {"page 100 holds 6 blocks", 7, start, {Page(100)}, {"#0"}, kProgramming, 12, 0, 100, {}, false},
      {"whole pages stay", 32, start, {Page(256)}, {"#0"}, kProgramming, 32, 0, 256, {}, false},
      {"progress for four blocks", 4, start, {Page(16) + "NNNN"}, Ticks(Frames(0, 3), "E E"),
       kProgramming, 4, 4, 16, {0, 25, 50, 75}, true},
      {"announce during programming", 32, start + Page(256) + Ns(7), {"A"}, {"Y"},
       kStartRequested, 32, 7, 256, {}, false},
      {"a restarted unit is led through again", 20, start + Page(128) + Ns(7),
       {start + Page(256) + "N"}, {"Y", "D", "P", "#0", "#1"}, kProgramming, 32, 1, 256, {0}, false},
      // A page smaller than a block: no division by zero, N stays.
      {"page 15 leaves N", 5, start + Page(16) + "NNN", {Page(15)}, {"#0"},
       kProgramming, 5, 0, 15, {}, false},
      {"page 0 leaves N", 5, start + Page(16) + "NNN", {Page(0)}, {"#0"}, kProgramming, 5, 0, 0, {}, false},
      // Pages that reach past the 1008 blocks of the flash image.
      {"page 4096 raises 1000 blocks to 1024", 1000, start, {Page(4096)}, {"#0"},
       kProgramming, 1024, 0, 4096, {}, false},
      {"blocks past the image go out blank", 1000, start + Page(4096) + Ns(1006), {"NNNX"},
       {"#1007", "#1008", "#1009", "#1009"}, kProgramming, 1024, 1009, 4096, {98, 98, 98}, false},
      {"the last block past the image ends the run", 1000, start + Page(4096) + Ns(1022), {"NN"},
       {"#1023", "E E"}, kProgramming, 1024, 1024, 4096, {99, 99}, true},
      // Page-size bytes that do not arrive within the read time-out.
      {"P without page size is ignored", 5, start + Page(16) + "NNN", {"P"}, {""},
       kProgramming, 5, 3, 16, {}, false},
      {"P with one page-size byte is ignored", 5, start + Page(16) + "NNN", {std::string("P\x01")},
       {""}, kProgramming, 5, 3, 16, {}, false},
      {"the next whole P goes on", 5, start + Page(16) + "NNN", {"P", std::string("P\x01"), Page(64)},
       {"", "", "#0"}, kProgramming, 8, 0, 64, {}, false},
  };
}

class ProtocolScript : public ::testing::TestWithParam<Script> {};

TEST_P(ProtocolScript, HostWritesAndStateAfter) {
  const Script& s = GetParam();
  Host host(s.n);
  ASSERT_EQ(host.run.State(), UploadState::kWaiting);
  ASSERT_EQ(host.run.BlockCount(), s.n);
  host.Feed(s.lead);
  host.view.progress.clear();

  std::vector<std::string> ticks;
  for (const auto& part : s.unit)
    for (const auto& tick : host.Feed(part)) ticks.push_back(tick);

  std::vector<std::string> expected;
  for (const auto& tick : s.host) expected.push_back(ExpectedTick(tick, s.n));
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(host.run.State(), s.stateAfter);
  EXPECT_EQ(host.run.BlockCount(), s.nAfter);
  EXPECT_EQ(host.run.BlockIndex(), s.iAfter);
  EXPECT_EQ(host.run.PageSize(), s.pageAfter);
  EXPECT_EQ(host.view.progress, s.progress);
  EXPECT_EQ(host.view.closes, s.closed ? 1 : 0);
  EXPECT_TRUE(host.view.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, ProtocolScript, ::testing::ValuesIn(Scripts()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(BlockFrame, CarriesTheBlockAndThePlainSumOfItsBytes) {
  Host host(4);
  host.Feed("AOD");
  host.port.Arrive(Page(16));
  host.run.Timer1Timer();
  ASSERT_EQ(host.port.writes.size(), 1u);
  EXPECT_EQ(Show(host.port.writes[0]),
            Show(std::string(";\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x88")));
  host.port.writes.clear();
  host.port.Arrive("N");
  host.run.Timer1Timer();
  ASSERT_EQ(host.port.writes.size(), 1u);
  EXPECT_EQ(Show(host.port.writes[0]), Show(";" + std::string(16, '\xFF') + "\xF0")) << "a blank block";
}

TEST(ByteSumTest, AddsUnsignedBytesModulo65536) {
  const uint8_t counting[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<uint8_t> ff(300, 0xFF);
  EXPECT_EQ(ByteSum(counting, 16), 0x88);
  EXPECT_EQ(ByteSum(ff.data(), 16), 0x0FF0);
  EXPECT_EQ(ByteSum(ff.data(), 300), (300 * 0xFF) % 65536);
  EXPECT_EQ(ByteSum(ff.data(), 0), 0);
}

TEST(StepTexts, EachStepSetsItsTextsInOrder) {
  Host host(4);
  host.run.Create();
  EXPECT_EQ(host.view.calls, (std::vector<std::string>{
                                 "Caption=Upload (waiting for connection)",
                                 "LabelInfo=Waiting for connection...",
                                 "LabelInfo1=4) Switch off and on ingnition...",
                                 "LabelInfo2=If no reaction - try repeatly and for longer time",
                                 "Progress=0"}));

  const struct {
    char byte;
    std::vector<std::string> texts;
  } steps[] = {
      {'A',
       {"Caption=Upload (starting bootloader)", "LabelInfo=Start of Bootloader...",
        "LabelInfo1=5) Wait until succesfully uploaded...", "LabelInfo2=         Don't cancel !"}},
      {'O', {"Caption=Upload (erasing FLASH memory)", "LabelInfo=Erasing FLASH memory..."}},
      {'D', {"Caption=Upload (programming FLASH memory)", "LabelInfo=Programming FLASH memory..."}},
  };
  for (const auto& step : steps) {
    host.view.calls.clear();
    host.Feed(std::string(1, step.byte));
    EXPECT_EQ(host.view.calls, step.texts) << "after " << step.byte;
  }
}

// The tick reads one byte from the unit in every step of a run under way,
// and none before the main window starts the run or after it stops it.
TEST(TimerTick, ReadsOneByteATickOnlyWhileARunIsUnderWay) {
  RecordingView view;
  ScriptPort port;
  ImageStream stream(FixtureImage(4));
  UploadRun run(view, UploadInputs{stream, 'A', port});
  port.Arrive("zz");
  EXPECT_FALSE(run.Timer1Timer().ClosesWindow());
  EXPECT_EQ(port.rx.size(), 2u) << "not started";
  EXPECT_EQ(run.State(), UploadState::kNoRun);

  run.Start();
  run.Timer1Timer();
  EXPECT_EQ(run.State(), UploadState::kWaiting);
  EXPECT_EQ(port.rx.size(), 1u) << "the load polls in the same tick";

  const struct {
    std::string step;
    UploadState state;
  } steps[] = {
      {"", UploadState::kWaiting},
      {"A", UploadState::kStartRequested},
      {"O", UploadState::kEraseRequested},
      {"D", UploadState::kProgramming},
      {Page(16), UploadState::kProgramming},
  };
  for (const auto& c : steps) {
    port.rx.clear();
    port.Arrive(c.step);
    if (!c.step.empty()) run.Timer1Timer();
    ASSERT_EQ(run.State(), c.state);
    port.Arrive("zz");
    run.Timer1Timer();
    EXPECT_EQ(port.rx.size(), 1u) << "step " << c.step;
  }

  run.Stop();
  port.rx.clear();
  port.Arrive("zz");
  run.Timer1Timer();
  EXPECT_EQ(port.rx.size(), 2u) << "stopped";
}

// A window update may repaint at once (a progress bar does), so in every tick
// the unit is answered before the window changes: no write follows a view call.
TEST(TimerTick, AnswersTheUnitBeforeUpdatingTheWindow) {
  class OrderView final : public UploadView {
   public:
    explicit OrderView(const ScriptPort& port) : port_(port) {}
    void SetCaption(const std::string&) override { Seen(); }
    void SetLabelInfo(const std::string&) override { Seen(); }
    void SetLabelInfo1(const std::string&) override { Seen(); }
    void SetLabelInfo2(const std::string&) override { Seen(); }
    void SetProgress(int) override { Seen(); }
    std::vector<size_t> writesSeen;  // the port's writes at each view call
   private:
    void Seen() { writesSeen.push_back(port_.writes.size()); }
    const ScriptPort& port_;
  };
  ScriptPort port;
  OrderView view(port);
  ImageStream stream(FixtureImage(40));
  UploadRun run(view, UploadInputs{stream, 'A', port});
  run.Start();
  run.Timer1Timer();

  // The handshake, then blocks to the end mark, with a rejected block between.
  const std::string unit = "AOD" + Page(16) + "NNXN" + std::string(200, 'N');
  size_t k = 0;
  int updatingTicks = 0;
  bool closed = false;
  while (k < unit.size() && !closed) {
    port.writes.clear();
    view.writesSeen.clear();
    // 'P' comes with its page size in the same tick.
    const size_t take = unit[k] == 'P' ? 3 : 1;
    port.Arrive(unit.substr(k, take));
    k += take;
    closed = run.Timer1Timer().ClosesWindow();
    if (view.writesSeen.empty()) continue;
    ++updatingTicks;
    EXPECT_FALSE(port.writes.empty()) << "tick " << k;
    for (size_t seen : view.writesSeen) EXPECT_EQ(seen, port.writes.size()) << "tick " << k;
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(port.writes, (std::vector<std::string>{"E", "E"}));
  EXPECT_GT(updatingTicks, 3) << "the handshake steps and the blocks update the window";
}

TEST(TimerTick, EveryCaseTestsTheSameByte) {
  // Only a variant code that is also a protocol letter shows it: the byte is
  // first the announce, and then the letter in the order the announce starts.
  const struct {
    uint8_t variant;
    std::string lead;
    std::vector<std::string> writes;
    UploadState state;
  } cases[] = {
      {'X', "XOD" + Page(16) + "NN", {"Y"}, UploadState::kStartRequested},
      {'N', "NOD" + Page(16) + "X", {"Y"}, UploadState::kStartRequested},
      {'O', "", {"Y", "D"}, UploadState::kEraseRequested},
  };
  for (const auto& c : cases) {
    Host host(4, c.variant);
    host.Feed(c.lead);
    host.port.Arrive(std::string(1, static_cast<char>(c.variant)));
    host.run.Timer1Timer();
    EXPECT_EQ(host.port.writes, c.writes) << c.variant;
    EXPECT_EQ(host.run.State(), c.state) << c.variant;
    EXPECT_EQ(host.port.rx.size(), 0u);
  }
}

TEST(TimerTick, AnIdleLineIsNotRead) {
  Host host(4);
  host.Feed("AOD" + Page(16));
  const int reads = host.port.reads;
  host.run.Timer1Timer();
  EXPECT_EQ(host.port.reads, reads);
  EXPECT_TRUE(host.port.writes.empty());
}

// A unit that restarts over and over with ever other page sizes keeps raising
// N to their multiples: it climbs to the top of the 32-bit range but never wraps.
TEST(BlockFrame, RepeatedPageRoundingNeverWraps) {
  constexpr int32_t kNearTop = INT32_MAX - (1 << 20);
  Host host(4);
  host.Feed("AOD");
  int steps = 0;
  auto restart = [&] {  // 'P' with 2 to 4095 blocks a page, a new size each time
    const int pageSize = (2 + steps++ % 4094) * 16;
    host.port.Arrive(std::string{'P', static_cast<char>(pageSize >> 8), static_cast<char>(pageSize & 0xFF)});
    host.run.Timer1Timer();
    host.port.writes.clear();
    return host.run.BlockCount() > 0;
  };
  while (steps < 8000000 && host.run.BlockCount() < kNearTop) ASSERT_TRUE(restart()) << steps;
  EXPECT_GE(host.run.BlockCount(), kNearTop) << steps;
  for (int k = 0; k < 200000; ++k) ASSERT_TRUE(restart()) << steps;  // and on at the top
}

}  // namespace
