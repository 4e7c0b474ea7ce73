// The simulated unit: its own reading of the firmware, its side of the
// exchange, and whole runs against the host's upload run over a simulated
// line with a clock of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "image/ImageStream.h"
#include "tests/support/FlashImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadFakes.h"
#include "tools/unitsim/UnitSim.h"
#include "upload/Uploadhex.h"

namespace {

using unitsim::Config;
using unitsim::Unit;

// The same demo firmware is used by the whole-run cases and by the dialect tests.
const std::string kFirmware = std::string(MIRVAL_SOURCE_DIR) + "/firmware/261212d_mirval_v80.hex";

// 0xFF is the erased value. A block made of nothing but 0xFF counts as blank to
// ExpectedBlockCount, so an image with no listed blocks gives 0.
std::vector<uint8_t> Blank() { return std::vector<uint8_t>(unitsim::kFlashLength, 0xFF); }

// An image whose listed blocks hold a pattern; the others stay blank.
std::vector<uint8_t> WithBlocks(const std::vector<int>& blocks) {
  auto image = Blank();
  for (int b : blocks)
    for (int k = 0; k < 16; ++k) image[static_cast<size_t>(b * 16 + k)] = static_cast<uint8_t>(b * 3 + k);
  return image;
}

// Both ends are inclusive; when first > last the result is empty.
std::vector<int> Range(int first, int last) {
  std::vector<int> r;
  for (int k = first; k <= last; ++k) r.push_back(k);
  return r;
}

std::vector<uint8_t> DemoFirmware() {
  std::vector<uint8_t> image;
  const auto error = unitsim::ParseExpectedHex(ReadFileText(kFirmware), image);
  // gtest evaluates the streamed message only when the check fails, so *error is read only when an
  // error is present.
  EXPECT_FALSE(error.has_value()) << *error;
  return image;
}

// --- The unit's reading of the dialect ---

TEST(ExpectedHex, ReadsTheDialect) {
  std::vector<uint8_t> image;
  // Pairs swapped; a segment record moves the base by its value times 16,
  // a linear record sets it back.
  const auto error = unitsim::ParseExpectedHex(
      ":02000000AABB99\n"
      ":020000020010EC\n"
      ":020000001122CB\n"
      ":020000040000FA\n"
      ":040010001122334442\r\n"
      ":00000001FF\n"
      ":02002000AABB79\n",
      image);
  ASSERT_FALSE(error.has_value()) << *error;
  ASSERT_EQ(image.size(), static_cast<size_t>(unitsim::kFlashLength));
  // Each data record's bytes land pairwise swapped: AA BB is stored as BB AA.
  EXPECT_EQ(image[0], 0xBB);
  EXPECT_EQ(image[1], 0xAA);
  // The segment record's value 0x0010 times 16 moves the base to 0x100. The next data record lands
  // there, and the linear record sets the base back to 0 for the record at 0x10.
  EXPECT_EQ(image[0x100], 0x22);
  EXPECT_EQ(image[0x101], 0x11);
  const uint8_t at10[] = {0x22, 0x11, 0x44, 0x33};
  EXPECT_EQ(std::memcmp(&image[0x10], at10, 4), 0);
  // The record after the end-of-file record is ignored, and byte 2, which no data record covers,
  // stays blank.
  EXPECT_EQ(image[0x20], 0xFF) << "nothing after the end record";
  EXPECT_EQ(image[2], 0xFF);
}

TEST(ExpectedHex, RefusesWhatTheUpdaterRefuses) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {":00000001FE\n", "line 1: checksum error"},
      {":020000030000FB\n:00000001FF\n", "line 1: record type 3 not accepted"},
      {":02000000AABB99\n", "no end-of-file record"},
      {":023F0000AABB5A\n:00000001FF\n", "line 1: address beyond the flash image"},
      {"\n 02000000AABB99\n", "line 2: does not start with ':'"},
      {":03000000AABBCCCC\n", "line 1: odd byte count in a data record"},
  };
  // value_or turns an accepted text into "(accepted)", so a wrongly accepted case fails showing
  // that word next to the expected error.
  for (const auto& c : cases) {
    std::vector<uint8_t> image;
    EXPECT_EQ(unitsim::ParseExpectedHex(c.text, image).value_or("(accepted)"), c.error) << c.text;
  }
}

TEST(ExpectedHex, DemoFirmwareFillsItsFirst256Blocks) {
  const auto image = DemoFirmware();
  // With a 16-byte page each block is its own page, so the count is just the number of blocks up
  // to the last non-blank one.
  EXPECT_EQ(unitsim::ExpectedBlockCount(image, 16), 256);
}

TEST(ExpectedBlockCountTest, LastNonBlankBlockRaisedToWholePages) {
  const struct {
    std::vector<int> blocks;
    int pageSize;
    int count;
  } cases[] = {
      {{0}, 128, 8},          {Range(0, 19), 256, 32},  {Range(0, 6), 100, 12},
      {{0, 500}, 16, 501},    {{3}, 8, 4},              {{3}, 0, 4},
      {Range(0, 999), 4096, 1024}, {{1007}, 65535, 4095}, {{}, 256, 0},
  };
  // Every case fits this rule: the page size is taken down to whole 16-byte blocks (at least one),
  // and the last non-blank block's number plus one is rounded up to a multiple of that. For
  // example, page 100 gives 6 blocks per page, and blocks 0–6 (7 blocks) become 12. Page 65535
  // gives 4095 blocks per page, and block 1007 becomes 4095. Page 0 or 8 counts per block.
  for (const auto& c : cases)
    EXPECT_EQ(unitsim::ExpectedBlockCount(WithBlocks(c.blocks), c.pageSize), c.count)
        << "page " << c.pageSize;
}

// --- Options ---

TEST(UnitSimArgs, ReadsOptionsAndRefusesBadOnes) {
  Config config;
  ASSERT_FALSE(unitsim::ParseArgs({"--expect-hex", "f.hex", "--variant", "B", "--page-size", "8",
                                   "--power-cycle-after", "10,50", "--reject-every", "3", "--pace",
                                   "--no-page-size", "--device-map", "m.conf", "--com", "3",
                                   "--start-ms", "1500", "--noise-letters", "64",
                                   "--noise-letters-every-power-on"},
                                  config)
                   .has_value());
  EXPECT_EQ(config.variant, 'B');
  EXPECT_EQ(config.pageSize, 8);
  EXPECT_EQ(config.powerCycleAfter, (std::vector<int>{10, 50}));
  EXPECT_EQ(config.rejectEvery, 3);
  EXPECT_TRUE(config.pace);
  EXPECT_TRUE(config.noPageSize);
  EXPECT_EQ(config.com, 3);
  EXPECT_EQ(config.startMs, 1500);
  EXPECT_EQ(config.noiseLetters, 64);
  EXPECT_TRUE(config.noiseLettersEveryPowerOn);

  // Each list must be refused with a message. The refusals include no expected image, two expected
  // images, a page size of 65536, a --device-map without --com (the accepted list pairs it with
  // --com 3), a missing value, an unknown option, and a negative or non-numeric letter count.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--expect-hex", "a", "--expect-raw", "b"},
      {"--expect-hex", "a", "--page-size", "65536"},
      {"--expect-hex", "a", "--reject-every", "1"},
      {"--expect-hex", "a", "--reject-random", "1"},
      {"--expect-hex", "a", "--power-cycle-after", "5,x"},
      {"--expect-hex", "a", "--device-map", "m.conf"},
      {"--expect-hex", "a", "--variant", "AB"},
      {"--expect-hex", "a", "--timeout"},
      {"--expect-hex", "a", "--bogus", "1"},
      {"--expect-hex", "a", "--noise-letters", "-1"},
      {"--expect-hex", "a", "--noise-letters", "many"},
  };
  for (const auto& args : bad) {
    Config c;
    EXPECT_TRUE(unitsim::ParseArgs(args, c).has_value()) << ::testing::PrintToString(args);
  }
}

TEST(UnitSimDeviceMap, ReplacesThePortsLineAndKeepsTheRest) {
  TempDir dir;
  const std::string map = dir / "sub/devices.conf";
  // Writing to a path under a "sub" folder that does not exist yet must succeed. The file is then
  // overwritten by hand before the second write.
  ASSERT_FALSE(unitsim::WriteDeviceMapEntry(map, 3, "/dev/pts/7").has_value());
  WriteFileText(map, "# ports\nCOM1 = /dev/ttyS0\ncom3=/dev/old\n");
  ASSERT_FALSE(unitsim::WriteDeviceMapEntry(map, 3, "/dev/pts/9").has_value());
  // The lowercase, unspaced "com3=" line is replaced by a normalised "COM3 = …" line. The comment
  // and the other port's line stay in place and in order.
  EXPECT_EQ(ReadFileText(map), "# ports\nCOM1 = /dev/ttyS0\nCOM3 = /dev/pts/9\n");
}

// --- The report ---

TEST(UnitSimReport, PercentileByNearestRank) {
  std::vector<double> hundred;
  for (int k = 100; k >= 1; --k) hundred.push_back(k);  // unsorted on purpose
  const struct {
    std::vector<double> values;
    double p;
    std::optional<double> want;
  } cases[] = {
      {{}, 50, std::nullopt},   {{0.25}, 50, 0.25},  {{0.25}, 99, 0.25},
      {hundred, 50, 50.0},      {hundred, 99, 99.0}, {hundred, 100, 100.0},
      {{3, 1, 2}, 50, 2.0},     {{4, 1, 3, 2}, 50, 2.0}, {{4, 1, 3, 2}, 99, 4.0},
  };
  // Every case fits the nearest rank: sort, then take the value at rank ceil(p/100 × n). For
  // example, {4,1,3,2} at 50 takes rank 2, giving 2. At 99 it takes rank ceil(3.96) = 4, giving 4.
  // An empty list has no percentile.
  for (const auto& c : cases)
    EXPECT_EQ(unitsim::Percentile(c.values, c.p), c.want) << ::testing::PrintToString(c.values);
}

TEST(UnitSimReport, NewFieldsFollowTheOldOnes) {
  Config config;
  // The unit's default page asks for 16 blocks of this image, hence expected=16.
  Unit unit(config, WithBlocks(Range(0, 15)));
  // The old fields keep their order; the times come after them, "-" when not measured.
  EXPECT_EQ(unitsim::ResultLine("timeout", unit, 1.2345),
            "RESULT timeout blocks=0 expected=16 rejects=0 bad=0 restarts=0 elapsed=1.234 "
            "program=- reply_med=- reply_p99=- late=-");
  unitsim::Timings timings;
  timings.programS = 4.98749;
  timings.replyS = {0.000190, 0.000081, 0.000080, 0.000082};
  timings.lateS = {0.0004, 0.0123, 0.0001};
  // Elapsed and program are shown in seconds with three decimals. The reply times are shown in
  // milliseconds: the median 0.000081 s appears as 0.081. late matches the sum of lateS, 0.0128 s,
  // shown as 0.013.
  EXPECT_EQ(unitsim::ResultLine("ok", unit, 5.1, timings),
            "RESULT ok blocks=0 expected=16 rejects=0 bad=0 restarts=0 elapsed=5.100 "
            "program=4.987 reply_med=0.081 reply_p99=0.190 late=0.013");
}

// --- The unit's side of the exchange ---

struct UnitFixture : ::testing::Test {
  Config config;
  std::string Out(Unit& unit) { return unit.TakeOutput(); }
  // A frame is ';', the block's 16 bytes, and the low byte of their sum plus sumDelta. A sumDelta
  // of 1 gives a frame whose checksum is wrong.
  static std::string Frame(const std::vector<uint8_t>& data, int block, int sumDelta = 0) {
    std::string frame = ";";
    unsigned sum = 0;
    for (int k = 0; k < 16; ++k) {
      frame += static_cast<char>(data[static_cast<size_t>(block * 16 + k)]);
      sum += data[static_cast<size_t>(block * 16 + k)];
    }
    return frame + static_cast<char>((sum + sumDelta) & 0xFF);
  }
  // Every byte reaches the unit at the same time stamp, as if sent in one burst.
  static void Send(Unit& unit, const std::string& bytes, double now) {
    for (char c : bytes) unit.Receive(static_cast<uint8_t>(c), now);
  }
};

TEST_F(UnitFixture, AnnouncesUntilYThenStartsAndErases) {
  config.eraseMs = 100;
  Unit unit(config, Blank());
  unit.PowerOn(0.0);
  // PowerOn announces at once. The next announce comes at 30 ms, not at 29 ms.
  EXPECT_EQ(Out(unit), "A");
  unit.Advance(0.029);
  EXPECT_EQ(Out(unit), "");
  unit.Advance(0.030);
  EXPECT_EQ(Out(unit), "A");
  Send(unit, "Y", 0.031);
  EXPECT_EQ(Out(unit), "O");
  unit.Advance(1.0);
  EXPECT_EQ(Out(unit), "") << "no announce after 'Y'";
  Send(unit, "YD", 1.0);
  EXPECT_EQ(Out(unit), "") << "still erasing";
  // The erase starts when 'D' arrives at 1.0 and lasts eraseMs = 100, so the unit's next event is
  // at 1.1 and 'D' is answered only after it.
  EXPECT_NEAR(unit.NextEvent(), 1.1, 1e-9);
  unit.Advance(1.09);
  EXPECT_EQ(Out(unit), "");
  unit.Advance(1.11);
  EXPECT_EQ(Out(unit), "D");
}

TEST_F(UnitFixture, SwitchedOnLaterStaysSilentUntilThen) {
  Unit unit(config, Blank());
  // Until the switch-on time the unit sends nothing and reports itself unpowered.
  unit.SwitchOnAt(1.5);
  unit.Advance(1.49);
  EXPECT_EQ(Out(unit), "");
  EXPECT_FALSE(unit.Powered());
  unit.Advance(1.5);
  EXPECT_EQ(Out(unit), "A");
}

TEST_F(UnitFixture, NoiseAndAWrongAnnounceComeFirst) {
  config.noise = 50;
  config.wrongAnnounce = true;
  Unit unit(config, Blank());
  unit.PowerOn(0.0);
  const std::string first = Out(unit);
  // 50 noise bytes, none of them a protocol letter, then one announce of the wrong letter.
  ASSERT_EQ(first.size(), 51u);
  for (char c : first.substr(0, 50)) EXPECT_EQ(std::string("AODPNX").find(c), std::string::npos);
  EXPECT_NE(first.back(), 'A');
  std::string later;
  for (double t = 0.03; t < 0.5; t += 0.03) {
    unit.Advance(t);
    later += Out(unit);
  }
  EXPECT_EQ(later.back(), 'A');
  // The wrong announce repeats for a while. The first byte that differs from it must be the
  // correct 'A'.
  EXPECT_EQ(later.find('A'), later.find_first_not_of(first.back())) << later;
}

// Whether the noise holds the host's handshake in order up to a 'P': an
// announce, then an 'O', a 'D' and a 'P', each after the one before.
bool HoldsHandshakeToP(const std::string& noise, char variant) {
  // A stage machine over the noise. The variant letter resets it to 1, 'O' counts only after an
  // announce, 'D' only after an 'O', and 'P' only after a 'D'. For example, "AODP" holds the
  // handshake, but "ADOP" does not, because its 'D' comes before any 'O'.
  int stage = 0;
  for (char c : noise) {
    if (c == variant) stage = 1;
    else if (c == 'O' && stage >= 1) stage = std::max(stage, 2);
    else if (c == 'D' && stage >= 2) stage = 3;
    else if (c == 'P' && stage >= 3) return true;
  }
  return false;
}

// The noise a unit sends before its first announce.
std::string PowerUpNoise(Config config) {
  // The Config is taken by value, so a caller's settings are never changed. The last byte dropped
  // is the announce that always follows the noise.
  Unit unit(config, Blank());
  unit.PowerOn(0.0);
  std::string out = unit.TakeOutput();
  out.pop_back();  // the announce
  return out;
}

TEST_F(UnitFixture, LetterNoiseHoldsTheProtocolsLettersButNoHandshake) {
  config.noiseLetters = 400;
  // For each seed and variant, the 400 letters must contain every protocol letter yet never the
  // ordered handshake. They must also come out the same on a second unit with the same seed.
  for (const uint32_t seed : {1u, 2u, 77u, 4242u}) {
    for (const char variant : {'A', 'N', 'P'}) {
      config.seed = seed;
      config.variant = static_cast<uint8_t>(variant);
      const std::string noise = PowerUpNoise(config);
      ASSERT_EQ(noise.size(), 400u);
      for (const char letter : {'O', 'D', 'P', 'N', 'X', variant})
        EXPECT_NE(noise.find(letter), std::string::npos) << "seed " << seed << " " << letter;
      EXPECT_FALSE(HoldsHandshakeToP(noise, variant)) << "seed " << seed;
      EXPECT_EQ(PowerUpNoise(config), noise) << "the same seed, the same noise";
    }
  }
  Config other = config;
  other.seed = config.seed + 1;
  EXPECT_NE(PowerUpNoise(other), PowerUpNoise(config));
}

TEST_F(UnitFixture, LetterNoiseAfterAPowerCycleOnlyWhenAsked) {
  config.noiseLetters = 30;
  config.powerCycleAfter = {1};
  const auto image = WithBlocks({0});
  for (const bool everyPowerOn : {false, true}) {
    config.noiseLettersEveryPowerOn = everyPowerOn;
    Unit unit(config, image);
    unit.PowerOn(0.0);
    // 31 bytes are the 30 noise letters plus the announce.
    EXPECT_EQ(Out(unit).size(), 31u);
    Send(unit, "YD", 0.0);
    unit.Advance(1.0);
    Send(unit, "P", 1.0);
    Out(unit);
    // powerCycleAfter = {1} cuts power on the first stored frame. After switching back on, the
    // unit sends the noise again only when every power-on is asked for.
    Send(unit, Frame(image, 0), 1.0);
    EXPECT_FALSE(unit.Powered());
    unit.Advance(2.0);
    EXPECT_EQ(Out(unit).size(), everyPowerOn ? 31u : 1u);
  }
}

// Brings a unit to the point where it waits for 'P'.
void ToProgramming(Unit& unit) {
  unit.PowerOn(0.0);
  for (char c : std::string("YD")) unit.Receive(static_cast<uint8_t>(c), 0.0);
  // Advancing to 10 s lets the erase started by 'D' finish with these tests' default settings, so
  // the unit waits for 'P'.
  unit.Advance(10.0);
  unit.TakeOutput();
}

TEST_F(UnitFixture, PageSizeGoesHighByteFirst) {
  config.pageSize = 0x0123;
  Unit unit(config, Blank());
  ToProgramming(unit);
  Send(unit, "P", 10.0);
  // 0x0123 goes out high byte first: 'P', 0x01, 0x23.
  EXPECT_EQ(Out(unit), std::string("P\x01\x23"));
}

TEST_F(UnitFixture, PWithoutPageSizeOnceThenWithIt) {
  config.noPageSize = true;
  Unit unit(config, Blank());
  ToProgramming(unit);
  Send(unit, "P", 10.0);
  EXPECT_EQ(Out(unit), "P");
  unit.Advance(10.2);
  EXPECT_EQ(Out(unit), "");
  unit.Advance(10.25);
  // The repeated reply carries the default page 256 as 0x01 0x00. The explicit length keeps the
  // zero byte in the string.
  EXPECT_EQ(Out(unit), std::string("P\x01\x00", 3));
}

TEST_F(UnitFixture, ChecksFramesAndStoresGoodOnes) {
  const auto image = WithBlocks({0, 1});
  Unit unit(config, image);
  ToProgramming(unit);
  Send(unit, "P", 10.0);
  Out(unit);
  Send(unit, Frame(image, 0, 1), 10.0);
  // A bad checksum is answered 'X', and each stored frame 'N'.
  EXPECT_EQ(Out(unit), "X") << "bad checksum";
  Send(unit, Frame(image, 0), 10.0);
  Send(unit, Frame(image, 1), 10.0);
  EXPECT_EQ(Out(unit), "NN");
  EXPECT_EQ(unit.BadFrames(), 1);
  EXPECT_FALSE(unit.Ended());
  Send(unit, "EE", 10.0);
  EXPECT_TRUE(unit.Ended());
  // Two blocks are programmed, but the default page of 256 bytes asks for 16 blocks, so the run
  // ends unverified.
  EXPECT_FALSE(unit.Verified()) << "page 256 asks for 16 blocks";
  EXPECT_EQ(unit.Programmed(), 2);
}

// A host that counted noise as the unit's answers sends its end mark early:
// the unit ends the run and says why, wherever it stands.
TEST_F(UnitFixture, EndMarkBeforeTheImageFailsTheRun) {
  const auto image = WithBlocks(Range(0, 15));
  std::string frameWithE = Frame(image, 0);
  // Positions 3 and 4 are inside the frame's 16 data bytes. The unit must read these 'E's as data,
  // not as an end mark.
  frameWithE[3] = 'E';
  frameWithE[4] = 'E';
  const struct {
    const char* name;
    int blocksFirst;        // -1: still announcing; else blocks programmed first
    std::string host;       // what the host sends then
    const char* failure;
    bool ended;
  } cases[] = {
      {"while announcing", -1, "EE", unitsim::kEndMarkBeforeImage, true},
      {"after an answered announce", -1, "YE", unitsim::kEndMarkBeforeImage, true},
      {"after frames sent to a unit not programming", -1, ";" + std::string(17, 'E') + "E",
       unitsim::kEndMarkBeforeImage, true},
      {"an 'E' inside a stray frame is data", -1, frameWithE, "", false},
      {"after 2 of 16 blocks", 2, "EE", unitsim::kEndMarkBeforeImage, true},
      {"after all 16 blocks", 16, "EE", "", true},
  };
  for (const auto& c : cases) {
    Unit unit(config, image);
    if (c.blocksFirst < 0) {
      unit.PowerOn(0.0);
    } else {
      ToProgramming(unit);
      Send(unit, "P", 10.0);
      for (int b = 0; b < c.blocksFirst; ++b) Send(unit, Frame(image, b), 10.0);
    }
    Send(unit, c.host, 10.0);
    EXPECT_EQ(unit.Ended(), c.ended) << c.name;
    EXPECT_EQ(unit.Failure(), c.failure) << c.name;
    EXPECT_EQ(unit.Verified(), c.blocksFirst == 16) << c.name;
    // An empty failure string means the run did not fail, so only failing cases check the reason
    // on the result line.
    if (*c.failure) {
      EXPECT_EQ(unitsim::ResultLine("fail", unit, 1.0).rfind(
                    "RESULT fail reason=end-mark-before-image blocks=", 0),
                0u)
          << c.name;
    }
  }
}

TEST_F(UnitFixture, PowerCycleDropsTheLineThenAnnouncesAgain) {
  config.powerCycleAfter = {2};
  config.offMs = 300;
  const auto image = WithBlocks(Range(0, 15));
  Unit unit(config, image);
  ToProgramming(unit);
  Send(unit, "P", 10.0);
  Out(unit);
  // The power cut comes on the second frame, before its 'N'. Frame 2, sent while the unit is
  // unpowered, is lost.
  Send(unit, Frame(image, 0) + Frame(image, 1), 10.0);
  EXPECT_EQ(Out(unit), "N") << "power lost before the second 'N'";
  EXPECT_FALSE(unit.Powered());
  Send(unit, Frame(image, 2), 10.1);
  unit.Advance(10.29);
  EXPECT_EQ(Out(unit), "");
  // Off for offMs = 300 from 10.0, the unit announces again between 10.29 and 10.31 and counts one
  // restart.
  unit.Advance(10.31);
  EXPECT_EQ(Out(unit), "A");
  EXPECT_EQ(unit.Restarts(), 1);
}

// --- Whole runs: the host's upload run against the unit ---

// The line between the two, on a simulated clock: the host's read waits
// its 100 ms by moving the clock on, and the unit acts when its time comes.
class SimulatedLine final : public PortIo {
 public:
  // now is shared with the caller's loop, so a read that waits moves the loop's own clock.
  SimulatedLine(Unit& unit, double& now) : unit_(unit), now_(now) {}
  uint32_t BytesWaiting() override {
    Collect();
    return static_cast<uint32_t>(rx_.size());
  }
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    // Read waits up to 100 ms of simulated time. Whenever fewer than n bytes are buffered, the
    // clock jumps to the unit's next event. Once that event lies past the deadline, the clock is
    // set to the deadline and the bytes gathered so far are returned, possibly none.
    const double until = now_ + 0.1;
    uint32_t got = 0;
    for (;;) {
      Collect();
      while (got < n && !rx_.empty()) {
        buffer[got++] = static_cast<uint8_t>(rx_.front());
        rx_.erase(rx_.begin());
      }
      if (got == n) return got;
      const double next = unit_.NextEvent();
      if (next > until) {
        now_ = until;
        return got;
      }
      // max keeps the clock from going back when the unit's next event is already due.
      now_ = std::max(now_, next);
      unit_.Advance(now_);
    }
  }
  void Write(const uint8_t* bytes, uint32_t n) override {
    // Written bytes reach the unit at once, at the current simulated time.
    for (uint32_t k = 0; k < n; ++k) unit_.Receive(bytes[k], now_);
  }

 private:
  void Collect() { rx_ += unit_.TakeOutput(); }
  Unit& unit_;
  double& now_;
  std::string rx_;
};

struct LinkOutcome {
  bool closed = false;
};

// Runs the host's timer every simulated millisecond until its dialog closes.
// The host loads the flash image from an embedded image that holds it.
LinkOutcome RunLink(Unit& unit, const std::vector<uint8_t>& image) {
  double now = 0;
  SimulatedLine line(unit, now);
  RecordingView view;
  const std::vector<uint8_t> embedded = EmbeddedImageOf(image);
  ImageStream stream(embedded);
  UploadRun run(view, UploadInputs{stream, 'A', line});
  run.Start();

  // The unit is switched on only after the run has started. The loop then advances 1 ms per step,
  // for at most 600 simulated seconds.
  unit.PowerOn(now);
  while (view.closes == 0 && now < 600.0) {
    now += 0.001;
    unit.Advance(now);
    view.Take(run.Timer1Timer());
  }
  // Closing more than once also counts as not closed.
  return {view.closes == 1};
}

struct LinkCase {
  const char* name;
  // Plain function pointers keep the case table constant and build each image only when its test
  // runs.
  std::vector<uint8_t> (*image)();
  void (*configure)(Config&);
  int blocks;
  int restarts;
  bool rejects;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> OneBlock() { return WithBlocks({0}); }
std::vector<uint8_t> WithGap() { return WithBlocks({0, 1, 2, 3, 500}); }
std::vector<uint8_t> NearEnd() { return WithBlocks(Range(0, 999)); }

// The block counts follow ExpectedBlockCount's rounding. For example, page 100 takes 6 blocks per
// page, so the 256 demo blocks become 258. The gap case sends every block up to 500, blank ones
// included.
const LinkCase kLinkCases[] = {
    {"clean", DemoFirmware, [](Config&) {}, 256, 0, false},
    {"page128_one_block", OneBlock, [](Config& c) { c.pageSize = 128; }, 8, 0, false},
    {"page100", DemoFirmware, [](Config& c) { c.pageSize = 100; }, 258, 0, false},
    {"reject_every_3", DemoFirmware, [](Config& c) { c.rejectEvery = 3; }, 256, 0, true},
    {"reject_random", DemoFirmware,
     [](Config& c) {
       c.rejectRandom = 0.3;
       c.seed = 7;
     },
     256, 0, true},
    {"noise_and_wrong_announce", DemoFirmware,
     [](Config& c) {
       c.noise = 40;
       c.wrongAnnounce = true;
     },
     256, 0, false},
    {"power_cycles", DemoFirmware, [](Config& c) { c.powerCycleAfter = {10, 50}; }, 256, 2, false},
    {"no_page_size_once", DemoFirmware, [](Config& c) { c.noPageSize = true; }, 256, 0, false},
    {"page_below_a_block", OneBlock, [](Config& c) { c.pageSize = 8; }, 1, 0, false},
    {"page_4096_past_the_image", NearEnd, [](Config& c) { c.pageSize = 4096; }, 1024, 0, false},
    {"page_65535", NearEnd, [](Config& c) { c.pageSize = 65535; }, 4095, 0, false},
    {"gap_in_the_firmware", WithGap, [](Config& c) { c.pageSize = 16; }, 501, 0, false},
};

class HostAndUnit : public ::testing::TestWithParam<LinkCase> {};

TEST_P(HostAndUnit, RunEndsWithTheImageVerified) {
  const LinkCase& c = GetParam();
  Config config;
  c.configure(config);
  const auto image = c.image();
  Unit unit(config, image);
  const LinkOutcome outcome = RunLink(unit, image);
  EXPECT_TRUE(outcome.closed);
  EXPECT_TRUE(unit.Ended());
  EXPECT_EQ(unit.Failure(), "");
  EXPECT_TRUE(unit.Verified());
  EXPECT_EQ(unit.Programmed(), c.blocks);
  EXPECT_EQ(unit.Restarts(), c.restarts);
  EXPECT_EQ(unit.Rejects() > 0, c.rejects);
  EXPECT_EQ(unit.BadFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, HostAndUnit, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host sends blocks 0–3 and then its end mark, while the unit still expects the block after
// the gap. The unit therefore ends with the end-mark failure, not a verified image.
TEST(HostAndUnitCheck, AHostThatStopsShortFailsVerification) {
  // The unit expects the image with the block after the gap; the host's image
  // ends before the gap.
  Config config;
  config.pageSize = 16;
  Unit unit(config, WithGap());
  EXPECT_TRUE(RunLink(unit, WithBlocks({0, 1, 2, 3})).closed);
  EXPECT_TRUE(unit.Ended());
  EXPECT_EQ(unit.Programmed(), 4);
  EXPECT_FALSE(unit.Verified());
  EXPECT_EQ(unit.Failure(), unitsim::kEndMarkBeforeImage);
}

}  // namespace
