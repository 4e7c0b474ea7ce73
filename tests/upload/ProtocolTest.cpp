// The host's side of the bootloader exchange over an in-memory port: which
// bytes the host writes for each byte of the unit, and the state after.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/UploadFakes.h"
#include "upload/Uploadhex.h"

namespace {

constexpr int kBlocks = kFlashImageLength / kFlashBlockSize;  // 1008

// Flash image of the fixture: block 0 holds 0x01..0x10, block 1 is blank,
// every other byte follows a pattern, so that a frame from the wrong place shows.
uint8_t FixtureByte(int offset) {
  if (offset < 16) return static_cast<uint8_t>(offset + 1);
  if (offset < 32) return 0xFF;
  return static_cast<uint8_t>(offset * 7 + offset / 16);
}

void FillFixture(THexFile& hex) {
  hex.Length = kFlashImageLength;
  hex.Data = std::make_unique<uint8_t[]>(kFlashImageLength);  // exactly the image: ASan sees any overrun
  hex.BlockSize = kFlashBlockSize;
  for (int o = 0; o < kFlashImageLength; ++o) hex.Data[o] = FixtureByte(o);
}

// The frame the unit must see for block k; past the image, erased FLASH.
std::string FrameOf(int block) {
  std::string frame = ";";
  unsigned sum = 0;
  for (int k = 0; k < 16; ++k) {
    const int offset = block * 16 + k;
    const uint8_t b = block < kBlocks ? FixtureByte(offset) : 0xFF;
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
std::string ExpectedTick(const std::string& tokens) {
  std::istringstream in(tokens);
  std::string shown;
  for (std::string token; in >> token;) {
    if (!shown.empty()) shown += ' ';
    shown += Show(token[0] == '#' ? FrameOf(std::stoi(token.substr(1))) : token);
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

struct Script {
  const char* name;
  // Before
  int32_t state;
  int32_t n;
  int32_t i;
  int32_t page;
  // Bytes from the unit; each part is answered completely before the next arrives.
  std::vector<std::string> unit;
  // The host's writes, one entry per tick.
  std::vector<std::string> host;
  // After
  int32_t stateAfter;
  int32_t nAfter;
  int32_t iAfter;
  int32_t pageAfter;
  std::vector<int> progress;
  bool closed;
};

void PrintTo(const Script& c, std::ostream* os) { *os << c.name; }

std::vector<Script> Scripts() {
  using namespace upload_state;
  const std::string noise("\0\xFFz", 3);
  return {
      {"complete run with a resend", kWaiting, 3, 0, 0, {"AOD" + Page(64) + "NXNNN"},
       Ticks("Y", "D", "P", "#0", "#1", "#1", "#2", "#3", "E E"),
       kProgramming, 4, 4, 64, {0, 25, 50, 75}, true},
      {"wrong announce gets no reply", kWaiting, 4, 0, 0, {"B"}, {""},
       kWaiting, 4, 0, 0, {}, false},
      {"three announces get three replies", kWaiting, 4, 0, 0, {"AAA"}, {"Y", "Y", "Y"},
       kStartRequested, 4, 0, 0, {}, false},
      {"noise is dropped one byte a tick", kWaiting, 4, 0, 0, {noise + "A"}, {"", "", "", "Y"},
       kStartRequested, 4, 0, 0, {}, false},
      {"N before any P sends block 1", kWaiting, 4, 0, 0, {"N"}, {"#1"},
       kWaiting, 4, 1, 0, {0}, false},
      {"N before any P with one block ends the run", kWaiting, 1, 0, 0, {"N"}, {"E E"},
       kWaiting, 1, 1, 0, {0}, true},
      {"X before any P sends block 0", kWaiting, 4, 0, 0, {"X"}, {"#0"},
       kWaiting, 4, 0, 0, {}, false},
      {"page 128 raises one block to eight", kProgramming, 1, 0, 0, {Page(128) + "NNNNNNNN"},
       Ticks(Frames(0, 7), "E E"), kProgramming, 8, 8, 128, {0, 12, 25, 37, 50, 62, 75, 87}, true},
      {"page 256 raises 20 blocks to 32", kProgramming, 20, 0, 0, {Page(256)}, {"#0"},
       kProgramming, 32, 0, 256, {}, false},
      {"page 100 holds 6 blocks", kProgramming, 7, 0, 0, {Page(100)}, {"#0"},
       kProgramming, 12, 0, 100, {}, false},
      {"whole pages stay", kProgramming, 32, 0, 0, {Page(256)}, {"#0"},
       kProgramming, 32, 0, 256, {}, false},
      {"progress for four blocks", kProgramming, 4, 0, 0, {Page(16) + "NNNN"},
       Ticks(Frames(0, 3), "E E"), kProgramming, 4, 4, 16, {0, 25, 50, 75}, true},
      {"announce during programming", kProgramming, 32, 7, 256, {"A"}, {"Y"},
       kStartRequested, 32, 7, 256, {}, false},
      {"a restarted unit is led through again", kProgramming, 20, 7, 128,
       {"AOD" + Page(256) + "N"}, {"Y", "D", "P", "#0", "#1"},
       kProgramming, 32, 1, 256, {0}, false},
      // A page smaller than a block: no division by zero, N stays.
      {"page 15 leaves N", kProgramming, 5, 3, 256, {Page(15)}, {"#0"},
       kProgramming, 5, 0, 15, {}, false},
      {"page 0 leaves N", kProgramming, 5, 3, 256, {Page(0)}, {"#0"},
       kProgramming, 5, 0, 0, {}, false},
      // Pages that reach past the 1008 blocks of the flash image.
      {"page 4096 raises 1000 blocks to 1024", kProgramming, 1000, 0, 0, {Page(4096)}, {"#0"},
       kProgramming, 1024, 0, 4096, {}, false},
      {"blocks past the image go out blank", kProgramming, 1024, 1006, 4096, {"NNNX"},
       {"#1007", "#1008", "#1009", "#1009"}, kProgramming, 1024, 1009, 4096, {98, 98, 98}, false},
      {"the last block past the image ends the run", kProgramming, 1024, 1022, 4096, {"NN"},
       {"#1023", "E E"}, kProgramming, 1024, 1024, 4096, {99, 99}, true},
      // Page-size bytes that do not arrive within the read time-out.
      {"P without page size is ignored", kProgramming, 5, 3, 256, {"P"}, {""},
       kProgramming, 5, 3, 256, {}, false},
      {"P with one page-size byte is ignored", kProgramming, 5, 3, 256, {std::string("P\x01")},
       {""}, kProgramming, 5, 3, 256, {}, false},
      {"the next whole P goes on", kProgramming, 5, 3, 256, {"P", std::string("P\x01"), Page(64)},
       {"", "", "#0"}, kProgramming, 8, 0, 64, {}, false},
  };
}

class ProtocolScript : public ::testing::TestWithParam<Script> {};

TEST_P(ProtocolScript, HostWritesAndStateAfter) {
  const Script& s = GetParam();
  RecordingView view;
  ScriptPort port;
  UploadRun run(view);
  FillFixture(run.HexFile);
  run.Port = &port;
  run.VariantCode = 'A';
  run.UploadState = s.state;
  run.BlockCount = s.n;
  run.BlockIndex = s.i;
  run.PageSize = s.page;

  std::vector<std::string> ticks;
  for (const auto& part : s.unit) {
    port.Arrive(part);
    // The dialog's timer stops once the dialog has closed.
    while (port.BytesWaiting() > 0 && view.closes == 0) {
      port.writes.clear();
      run.Timer1Timer();
      ticks.push_back(ActualTick(port.writes));
    }
  }

  std::vector<std::string> expected;
  for (const auto& tick : s.host) expected.push_back(ExpectedTick(tick));
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(run.UploadState, s.stateAfter);
  EXPECT_EQ(run.BlockCount, s.nAfter);
  EXPECT_EQ(run.BlockIndex, s.iAfter);
  EXPECT_EQ(run.PageSize, s.pageAfter);
  EXPECT_EQ(view.progress, s.progress);
  EXPECT_EQ(view.closes, s.closed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ProtocolScript, ::testing::ValuesIn(Scripts()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

struct PollFixture : ::testing::Test {
  RecordingView view;
  ScriptPort port;
  UploadRun run{view};
  void SetUp() override {
    FillFixture(run.HexFile);
    run.Port = &port;
    run.VariantCode = 'A';
    run.BlockCount = 4;
  }
};

using BlockFrame = PollFixture;

TEST_F(BlockFrame, CarriesTheBlockAndThePlainSumOfItsBytes) {
  const struct {
    int block;
    std::string frame;
  } cases[] = {
      {0, std::string(";\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x88")},
      {1, ";" + std::string(16, '\xFF') + "\xF0"},
      {kBlocks, ";" + std::string(16, '\xFF') + "\xF0"},
  };
  for (const auto& c : cases) {
    port.writes.clear();
    run.SendBlock(c.block);
    ASSERT_EQ(port.writes.size(), 1u) << "block " << c.block;
    EXPECT_EQ(Show(port.writes[0]), Show(c.frame)) << "block " << c.block;
  }
}

TEST(ByteSumTest, AddsUnsignedBytesModulo65536) {
  const uint8_t counting[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<uint8_t> ff(300, 0xFF);
  EXPECT_EQ(ByteSum(counting, 16), 0x88);
  EXPECT_EQ(ByteSum(ff.data(), 16), 0x0FF0);
  EXPECT_EQ(ByteSum(ff.data(), 300), (300 * 0xFF) % 65536);
  EXPECT_EQ(ByteSum(ff.data(), 0), 0);
}

using StepTexts = PollFixture;

TEST_F(StepTexts, EachStepSetsItsTextsInOrder) {
  run.Create();
  EXPECT_EQ(view.calls, (std::vector<std::string>{
                            "Caption=Upload (waiting for connection)",
                            "LabelInfo=Waiting for connection...",
                            "LabelInfo1=4) Switch off and on ingnition...",
                            "LabelInfo2=If no reaction - try repeatly and for longer time",
                            "Progress=0"}));

  run.UploadState = upload_state::kWaiting;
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
    view.calls.clear();
    port.Arrive(std::string(1, step.byte));
    run.Timer1Timer();
    EXPECT_EQ(view.calls, step.texts) << "after " << step.byte;
  }
}

using TimerTick = PollFixture;

TEST_F(TimerTick, PollsOnlyWhileARunIsUnderWay) {
  const struct {
    int32_t state;
    bool polls;
  } cases[] = {
      {upload_state::kNoRun, false},          {upload_state::kLoadFailed, false},
      {upload_state::kWaiting, true},         {upload_state::kStartRequested, true},
      {upload_state::kEraseRequested, true},  {upload_state::kProgramming, true},
  };
  for (const auto& c : cases) {
    port.rx.clear();
    port.writes.clear();
    port.Arrive("XX");
    run.UploadState = c.state;
    run.Timer1Timer();
    EXPECT_EQ(port.rx.size(), c.polls ? 1u : 2u) << "state " << c.state;
    EXPECT_EQ(port.writes.size(), c.polls ? 1u : 0u) << "state " << c.state;
  }
}

TEST_F(TimerTick, EveryCaseTestsTheSameByte) {
  // Only a variant code that is also a protocol letter shows it: the byte
  // is the announce and the letter both.
  const struct {
    uint8_t variant;
    int32_t blocks;
    std::vector<std::string> writes;
    int32_t state;
    int closes;
  } cases[] = {
      {'X', 4, {"Y", FrameOf(2)}, upload_state::kStartRequested, 0},
      {'N', 4, {"Y", FrameOf(3)}, upload_state::kStartRequested, 0},
      {'N', 3, {"Y", "E", "E"}, upload_state::kStartRequested, 1},
  };
  for (const auto& c : cases) {
    RecordingView v;
    ScriptPort p;
    UploadRun r(v);
    FillFixture(r.HexFile);
    r.Port = &p;
    r.VariantCode = c.variant;
    r.BlockCount = c.blocks;
    r.BlockIndex = 2;
    r.UploadState = upload_state::kProgramming;
    p.Arrive(std::string(1, static_cast<char>(c.variant)));
    r.Timer1Timer();
    EXPECT_EQ(p.writes, c.writes) << c.variant;
    EXPECT_EQ(r.UploadState, c.state) << c.variant;
    EXPECT_EQ(v.closes, c.closes) << c.variant;
  }
}

TEST_F(TimerTick, AnIdleLineIsNotRead) {
  run.UploadState = upload_state::kProgramming;
  run.Timer1Timer();
  EXPECT_EQ(port.reads, 0);
  EXPECT_TRUE(port.writes.empty());
}

}  // namespace

namespace {

// A unit that restarts over and over with ever other page sizes keeps raising
// N to their multiples: it climbs to the top of the 32-bit range but never wraps.
TEST_F(BlockFrame, RepeatedPageRoundingNeverWraps) {
  constexpr int32_t kNearTop = INT32_MAX - (1 << 20);
  int steps = 0;
  auto restart = [&] {  // 'P' with 2 to 4095 blocks a page, a new size each time
    const int pageSize = (2 + steps++ % 4094) * 16;
    port.Arrive(std::string{'P', static_cast<char>(pageSize >> 8), static_cast<char>(pageSize & 0xFF)});
    run.PollUnit();
    port.writes.clear();
    return run.BlockCount > 0;
  };
  while (steps < 8000000 && run.BlockCount < kNearTop) ASSERT_TRUE(restart()) << steps;
  EXPECT_GE(run.BlockCount, kNearTop) << steps;
  for (int k = 0; k < 200000; ++k) ASSERT_TRUE(restart()) << steps;  // and on at the top
}

}  // namespace
