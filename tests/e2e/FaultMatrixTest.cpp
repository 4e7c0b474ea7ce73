// The fault matrix: the real updater against unitsim playing a unit that
// rejects frames, talks noise, announces wrongly, loses power, has odd FLASH
// page sizes or leaves out its page size. Every run either ends with the image
// verified by the unit, or waits for the user in a state that Cancel ends
// cleanly; in no run does the unit receive a wrong block. Each row runs
// against the Linux program and the Windows program under Wine.
//
// A new row is one line of kCases: a name, unitsim's options, the firmware,
// how the run ends and what the unit reports at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>

#include "tests/e2e/UpdaterSession.h"

namespace {

using namespace std::chrono_literals;

const std::string kDemoFirmware = MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex";

enum class Firmware {
  kDemo,  // the embedded demo firmware: blocks 0 to 255
  // Block 0 blank, blocks 1-99 and 700-800 filled: N = 801 whatever lies
  // between, and a 4096-byte page raises it past the 1008 blocks of FLASH.
  kGaps,
  // Blocks 0 to 2, N = 16 after the unit's 256-byte page: a few stray 'N's
  // would be enough to end the run.
  kSmall,
};

enum class Ending {
  kVerified,  // unitsim verifies the image and the dialog closes by itself
  kWaiting,   // the dialog waits for the unit until the user cancels
};

struct FaultCase {
  const char* name;
  std::vector<std::string> unit;  // unitsim's options
  Firmware firmware;
  Ending ending;
  int blocks;            // blocks the unit holds at the end (verified: the N it expects)
  int restarts = 0;      // power cycles the unit went through
  bool rejects = false;  // the unit answered some good frames with 'X'
  const char* title = "";  // the waiting dialog's title
  // Noise that reads as the start of a handshake is answered by the host, and
  // those answers reach the unit as stray bytes once it listens.
  bool answersNoise = false;
};

// ctest names carry this instead of the whole case.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::vector<FaultCase> kCases = {
    {"Plain", {}, Firmware::kDemo, Ending::kVerified, 256},

    // Rejected frames are sent again, as often as the unit asks.
    {"RejectEvery2", {"--reject-every", "2"}, Firmware::kDemo, Ending::kVerified, 256, 0, true},
    {"RejectEvery3", {"--reject-every", "3"}, Firmware::kDemo, Ending::kVerified, 256, 0, true},
    {"RejectEvery16", {"--reject-every", "16"}, Firmware::kDemo, Ending::kVerified, 256, 0, true},
    {"RejectEvery255", {"--reject-every", "255"}, Firmware::kDemo, Ending::kVerified, 256, 0, true},
    {"RejectRandom30Seed1", {"--reject-random", "0.3", "--seed", "1"}, Firmware::kDemo,
     Ending::kVerified, 256, 0, true},
    {"RejectRandom50Seed77", {"--reject-random", "0.5", "--seed", "77"}, Firmware::kDemo,
     Ending::kVerified, 256, 0, true},
    {"RejectRandom80Seed4242", {"--reject-random", "0.8", "--seed", "4242"}, Firmware::kDemo,
     Ending::kVerified, 256, 0, true},

    // Bytes the host does not know are dropped; a foreign announce gets no reply.
    {"Noise", {"--noise", "300", "--seed", "5"}, Firmware::kDemo, Ending::kVerified, 256},
    {"WrongAnnounceFirst", {"--wrong-announce"}, Firmware::kDemo, Ending::kVerified, 256},
    {"OtherVariantOnly", {"--variant", "B"}, Firmware::kDemo, Ending::kWaiting, 0, 0, false,
     "Upload (waiting for connection)"},

    // Power lost right after a block, before its 'N': the next announce
    // starts over from the erase.
    {"PowerCycleAfterFirstBlock", {"--power-cycle-after", "1"}, Firmware::kDemo, Ending::kVerified,
     256, 1},
    {"PowerCycleInTheMiddle", {"--power-cycle-after", "128"}, Firmware::kDemo, Ending::kVerified,
     256, 1},
    {"PowerCycleAfterLastBlock", {"--power-cycle-after", "256"}, Firmware::kDemo,
     Ending::kVerified, 256, 1},
    {"PowerCycleRepeated", {"--power-cycle-after", "3,200,256,1", "--off-ms", "100"},
     Firmware::kDemo, Ending::kVerified, 256, 4},
    {"PowerCycleNoiseWrongAnnounceRejects",
     {"--power-cycle-after", "50,250", "--noise", "40", "--wrong-announce", "--reject-every", "5",
      "--seed", "9"},
     Firmware::kDemo, Ending::kVerified, 256, 2, true},
    {"LeftOffDuringProgramming", {"--power-cycle-after", "30", "--off-ms", "600000"},
     Firmware::kDemo, Ending::kWaiting, 30, 1, false, "Upload (programming FLASH memory)"},
    {"EraseNeverEnds", {"--erase-ms", "600000"}, Firmware::kDemo, Ending::kWaiting, 0, 0, false,
     "Upload (erasing FLASH memory)"},

    // Page sizes: N is raised to whole pages; the demo firmware's 256
    // blocks already are, whatever the page.
    {"Page16", {"--page-size", "16"}, Firmware::kDemo, Ending::kVerified, 256},
    {"Page64", {"--page-size", "64"}, Firmware::kDemo, Ending::kVerified, 256},
    {"Page128", {"--page-size", "128"}, Firmware::kDemo, Ending::kVerified, 256},
    {"Page4096", {"--page-size", "4096"}, Firmware::kDemo, Ending::kVerified, 256},
    {"GapsPage16", {"--page-size", "16"}, Firmware::kGaps, Ending::kVerified, 801},
    {"GapsPage64", {"--page-size", "64"}, Firmware::kGaps, Ending::kVerified, 804},
    {"GapsPage100", {"--page-size", "100"}, Firmware::kGaps, Ending::kVerified, 804},
    {"GapsPage256", {"--page-size", "256"}, Firmware::kGaps, Ending::kVerified, 816},
    // 1024 blocks: the 16 past the end of FLASH go out as erased (0xFF) blocks.
    {"GapsPage4096", {"--page-size", "4096"}, Firmware::kGaps, Ending::kVerified, 1024},
    {"GapsPage4096PowerCyclePastFlash",
     {"--page-size", "4096", "--power-cycle-after", "1010", "--reject-every", "50"},
     Firmware::kGaps, Ending::kVerified, 1024, 1, true},

    // A 'P' without its page size is ignored whole; the unit's next 'P' counts.
    {"MissingPageSize", {"--no-page-size"}, Firmware::kDemo, Ending::kVerified, 256},
    {"GapsMissingPageSize128", {"--no-page-size", "--page-size", "128"}, Firmware::kGaps,
     Ending::kVerified, 808},

    // A page below one block leaves N as it is.
    {"Page8", {"--page-size", "8"}, Firmware::kDemo, Ending::kVerified, 256},
    {"Page0", {"--page-size", "0"}, Firmware::kDemo, Ending::kVerified, 256},
    {"GapsPage15", {"--page-size", "15"}, Firmware::kGaps, Ending::kVerified, 801},

    // Noise made of the protocol's own letters while the unit powers up: the
    // host answers only in the handshake's order, so a small image is never
    // ended with the end mark before the unit has programmed it.
    {"NoiseLettersSmallSeed1", {"--noise-letters", "200", "--seed", "1"}, Firmware::kSmall,
     Ending::kVerified, 16, 0, false, "", true},
    {"NoiseLettersSmallSeed2", {"--noise-letters", "200", "--seed", "2"}, Firmware::kSmall,
     Ending::kVerified, 16, 0, false, "", true},
    {"NoiseLettersSmallSeed3", {"--noise-letters", "50", "--seed", "3"}, Firmware::kSmall,
     Ending::kVerified, 16, 0, false, "", true},
    {"NoiseLettersSmallSeed4", {"--noise-letters", "500", "--seed", "4"}, Firmware::kSmall,
     Ending::kVerified, 16, 0, false, "", true},
    {"NoiseLettersSmallWrongAnnounceRejects",
     {"--noise-letters", "300", "--wrong-announce", "--reject-every", "2", "--seed", "5"},
     Firmware::kSmall, Ending::kVerified, 16, 0, true, "", true},
    {"NoiseLettersSmallPowerCycle",
     {"--noise-letters", "300", "--power-cycle-after", "2", "--seed", "6"}, Firmware::kSmall,
     Ending::kVerified, 16, 1, false, "", true},
    {"NoiseLettersDemoPaced", {"--pace", "--noise-letters", "300", "--seed", "7"}, Firmware::kDemo,
     Ending::kVerified, 256, 0, false, "", true},

    // Bytes held for their wire time at 38400 baud.
    {"PacedRejectsAndPowerCycle",
     {"--pace", "--reject-every", "4", "--power-cycle-after", "64", "--page-size", "64"},
     Firmware::kDemo, Ending::kVerified, 256, 1, true},
    {"PacedMissingPageSizeNoise", {"--pace", "--no-page-size", "--noise", "100", "--seed", "3"},
     Firmware::kDemo, Ending::kVerified, 256},
};

// Intel HEX of the updater's dialect with the given blocks filled, the rest blank.
std::string HexWithBlocks(const std::vector<std::pair<int, int>>& ranges) {
  std::string text = ":020000040000FA\r\n";
  for (const auto& [first, last] : ranges) {
    for (int block = first; block <= last; ++block) {
      const int address = block * 16;
      unsigned sum = 16 + (address >> 8) + (address & 0xFF);
      char line[64];
      int at = std::snprintf(line, sizeof line, ":10%04X00", address);
      for (int k = 0; k < 16; ++k) {
        const int byte = (block * 7 + k * 13) & 0x7F;  // never an erased byte
        sum += static_cast<unsigned>(byte);
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02X", byte);
      }
      const unsigned check = (0x100 - sum % 256) % 256;
      std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02X\r\n", check);
      text += line;
    }
  }
  return text + ":00000001FF\r\n";
}

// "RESULT ok blocks=256 bad=0 ..." as its first word and its key=value fields.
struct UnitResult {
  std::string outcome;
  std::map<std::string, std::string> fields;
};

UnitResult ParseResult(const std::string& line) {
  UnitResult result;
  std::istringstream in(line);
  std::string word;
  in >> word >> result.outcome;
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) result.fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return result;
}

// A regular expression matching exactly this window title.
std::string TitlePattern(const std::string& title) {
  std::string pattern = "^";
  for (const char ch : title) {
    if (ch == '(' || ch == ')' || ch == '.') pattern += '\\';
    pattern += ch;
  }
  return pattern + "$";
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<Build, FaultCase>> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(std::get<0>(GetParam()));
    target = std::make_unique<Target>(std::get<0>(GetParam()), x);
  }

  XvfbServer x;
  TempDir work;
  std::unique_ptr<Target> target;
};

TEST_P(FaultMatrix, EndsVerifiedOrWaiting) {
  const FaultCase& c = std::get<1>(GetParam());
  std::string hex = kDemoFirmware;
  std::string program = target->Updater();
  if (c.firmware != Firmware::kDemo) {
    hex = work / "261212d_mirval_v80.hex";
    if (c.firmware == Firmware::kGaps)
      WriteFileText(hex, HexWithBlocks({{1, 99}, {700, 800}}));
    else
      WriteFileText(hex, HexWithBlocks({{0, 2}}));
    program = UpdaterWithImage(*target, work, hex);
  }
  std::vector<std::string> options = {"--expect-hex", hex, "--timeout", "150"};
  options.insert(options.end(), c.unit.begin(), c.unit.end());
  UnitSim unit(*target, 1, work, "unit", options);

  UpdaterSession updater(x, *target, work, program);
  updater.PressUpload(&unit);
  UnitResult result;
  if (c.ending == Ending::kVerified) {
    EXPECT_EQ(unit.Wait(120s), 0) << unit.Result();
    result = ParseResult(unit.Result());
    EXPECT_EQ(result.outcome, "ok") << unit.Result();
    EXPECT_EQ(result.fields["expected"], std::to_string(c.blocks)) << unit.Result();
    EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s)) << "the dialog stays up";
  } else {
    const std::string pattern = TitlePattern(c.title);
    const std::string dialog = updater.WaitForWindow(pattern, 20s);
    ASSERT_FALSE(dialog.empty()) << "no dialog titled " << c.title << "\n" << updater.Stderr();
    // Still waiting a while later: nothing times out on the host's side, and
    // the dialog keeps its title all the while.
    EXPECT_FALSE(WaitUntil([&] { return updater.WaitForWindow(pattern, 0s) != dialog; }, 1500ms,
                           100ms));
    EXPECT_TRUE(updater.KeyUntilGone(dialog, "Escape")) << "Escape left the dialog up";
    EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
    EXPECT_FALSE(unit.Wait(300ms).has_value()) << unit.Result();
    unit.Stop();
    EXPECT_TRUE(unit.Wait(10s).has_value());
    result = ParseResult(unit.Result());
    EXPECT_EQ(result.outcome, "stopped") << unit.Result();
  }
  // No frame with a bad checksum, no stray byte between frames.
  if (!c.answersNoise) {
    EXPECT_EQ(result.fields["bad"], "0") << unit.Result();
  }
  EXPECT_EQ(result.fields["blocks"], std::to_string(c.blocks)) << unit.Result();
  EXPECT_EQ(result.fields["restarts"], std::to_string(c.restarts)) << unit.Result();
  EXPECT_EQ(result.fields["rejects"] != "0", c.rejects) << unit.Result();
  // The updater is still healthy: its main window closes and it exits cleanly.
  EXPECT_EQ(updater.Close(), 0) << updater.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Units, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kBuilds), ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Build, FaultCase>>& info) {
                           return std::string(BuildName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
