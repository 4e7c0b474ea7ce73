// Whole uploads over the real serial layer: unitsim runs as its own process
// on a pseudo-terminal, mapped to a COM name, and checks what it received.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image/ImageStream.h"
#include "image/Packager.h"
#include "serial/SerialPort.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadFakes.h"
#include "tools/unitsim/UnitSim.h"
#include "upload/Uploadhex.h"

namespace {

using namespace std::chrono_literals;

// The same hex file is embedded into the host's image and handed to unitsim as the content to
// expect, so both sides of each run compare against one source.
const std::string kFirmware = std::string(MIRVAL_SOURCE_DIR) + "/firmware/261212d_mirval_v80.hex";

// Trailing newlines are dropped first so that a final "\n" does not give an empty last line. For
// example, "a\nRESULT ok\n\n" gives "RESULT ok". Text with no newline comes back whole, and empty
// text comes back empty.
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const auto nl = trimmed.rfind('\n');
  return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

// Every field keeps its default when UploadTo returns early. exitCode stays empty, and closes and
// blockCount stay 0, so the checks that follow fail with a visible value.
struct Outcome {
  std::optional<int> exitCode;
  std::string result;  // unitsim's last line
  std::string output;
  int closes = 0;
  int32_t blockCount = 0;
};

// One upload of the demo firmware, as the updater runs it, against unitsim
// started with the given options.
Outcome UploadTo(const std::vector<std::string>& unitsimOptions) {
  Outcome outcome;
  TempDir dir;
  ConfigHome home;

  ProcessOptions options;
  // The case's own options are appended after this fixed prefix, so unitsim always gets its
  // timeout before them.
  options.args = {MIRVAL_UNITSIM, "--timeout", "60"};
  options.args.insert(options.args.end(), unitsimOptions.begin(), unitsimOptions.end());
  options.stdoutPath = dir / "unitsim.out";
  options.stderrPath = dir / "unitsim.err";
  ChildProcess unitsim(options);

  std::string slave;
  // unitsim's first line of stdout is taken as the slave terminal's path. The poll waits for a
  // complete line, for up to 10 s, so a partly written path is never used.
  const bool started = WaitUntil(
      [&] {
        const std::string out = ReadFileText(options.stdoutPath);
        if (out.find('\n') == std::string::npos) return false;
        slave = out.substr(0, out.find('\n'));
        return true;
      },
      10s);
  EXPECT_TRUE(started) << ReadFileText(options.stderrPath);
  if (!started) return outcome;
  // COM3 must be mapped to the slave path before SerialPort::Open(3), which is how the port
  // reaches the pseudo-terminal.
  home.WriteDeviceMap("COM3 = " + slave + "\n");

  // As the main window opens the port.
  auto port = SerialPort::Open(3);
  EXPECT_TRUE(port) << slave;
  if (!port) return outcome;

  // The demo firmware as an embedded image.
  std::vector<uint8_t> image = TemplateImage();
  const std::string hex = ReadFileText(kFirmware);
  // The variant letter 'A' given here must match the one passed to UploadInputs below.
  EXPECT_EQ(EmbedImage(image, std::vector<uint8_t>(hex.begin(), hex.end()), 'A',
                       "261212d_mirval_v80.hex"),
            EmbedResult::kOk);
  ImageStream stream(image);

  RecordingView view;
  UploadRun run(view, UploadInputs{stream, 'A', *port});
  // Create is called before Start, the order the run needs here.
  run.Create();
  run.Start();

  // The dialog's 1 ms timer, until the dialog closes or unitsim gives up.
  const auto limit = std::chrono::steady_clock::now() + 90s;
  // The loop stops when the dialog closes, when 90 s pass, or when unitsim exits on its own. Each
  // pass hands the timer's result to the view, as the dialog would.
  while (view.closes == 0 && std::chrono::steady_clock::now() < limit && unitsim.Running()) {
    view.Take(run.Timer1Timer());
    std::this_thread::sleep_for(1ms);
  }
  // The run is stopped and the port released before waiting up to 20 s for unitsim's exit code.
  run.Stop();
  port.reset();

  outcome.exitCode = unitsim.Wait(20s);
  outcome.output = ReadFileText(options.stdoutPath) + ReadFileText(options.stderrPath);
  outcome.result = LastLine(ReadFileText(options.stdoutPath));
  outcome.closes = view.closes;
  outcome.blockCount = run.BlockCount();
  // Any message box shown during the run counts as a failure, whatever unitsim reports.
  EXPECT_TRUE(view.boxes.empty());
  return outcome;
}

// expectInResult is a substring the result line must contain. rejects says whether the line should
// report a nonzero reject count.
struct SerialCase {
  const char* name;
  std::vector<std::string> options;
  const char* expectInResult;
  bool rejects;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.name; }

class SerialUpload : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialUpload, UnitsimVerifiesTheImage) {
  const SerialCase& c = GetParam();
  std::vector<std::string> options = {"--expect-hex", kFirmware};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const Outcome outcome = UploadTo(options);

  EXPECT_EQ(outcome.closes, 1);
  // The demo firmware fills 256 blocks, so every case must end with exactly that many.
  EXPECT_EQ(outcome.blockCount, 256);
  EXPECT_EQ(outcome.exitCode, std::optional<int>(0)) << outcome.output;
  // rfind with position 0 returns 0 only when the line starts with the prefix, so this is a prefix
  // check.
  EXPECT_EQ(outcome.result.rfind("RESULT ok blocks=256 ", 0), 0u) << outcome.result;
  EXPECT_NE(outcome.result.find(c.expectInResult), std::string::npos) << outcome.result;
  // " rejects=0 " is absent exactly when the case expects rejects.
  EXPECT_EQ(outcome.result.find(" rejects=0 ") == std::string::npos, c.rejects) << outcome.result;

  // The times at the end of the line are measured in every verified run.
  std::map<std::string, std::string> fields;
  // Each whitespace-separated word of the form key=value becomes a map entry, and words without
  // '=' are skipped.
  std::istringstream words(outcome.result);
  for (std::string word; words >> word;)
    if (const auto eq = word.find('='); eq != std::string::npos)
      fields[word.substr(0, eq)] = word.substr(eq + 1);
  for (const char* key : {"program", "reply_med", "reply_p99", "late"}) {
    ASSERT_EQ(fields.count(key), 1u) << key << ": " << outcome.result;
    EXPECT_NE(fields[key].find_first_of("0123456789"), std::string::npos) << key << ": " << outcome.result;
  }
  // The ordering checks read the numbers as doubles. The median must not exceed the 99th
  // percentile, programming must take less than the whole run, and late time less than
  // programming.
  EXPECT_LE(std::stod(fields["reply_med"]), std::stod(fields["reply_p99"])) << outcome.result;
  EXPECT_LT(std::stod(fields["program"]), std::stod(fields["elapsed"])) << outcome.result;
  EXPECT_LT(std::stod(fields["late"]), std::stod(fields["program"])) << outcome.result;
}

// The flipped byte at 0x800 lies in block 128 (0x800 / 16), inside the 256 blocks the host sends.
// The flash then differs from unitsim's image, and unitsim must exit with 1 and "RESULT fail".
TEST(SerialUploadCheck, UnitsimFailsWhenTheFlashDiffersFromItsImage) {
  // The unit expects a raw image that differs from the demo firmware in one byte.
  TempDir dir;
  std::vector<uint8_t> expected;
  // An empty optional from ParseExpectedHex means the text parsed.
  ASSERT_FALSE(unitsim::ParseExpectedHex(ReadFileText(kFirmware), expected).has_value());
  expected[0x800] ^= 0x01;
  WriteFileText(dir / "expected.bin", std::string(expected.begin(), expected.end()));

  const Outcome outcome = UploadTo({"--expect-raw", dir / "expected.bin"});
  EXPECT_EQ(outcome.closes, 1);
  EXPECT_EQ(outcome.exitCode, std::optional<int>(1)) << outcome.output;
  EXPECT_EQ(outcome.result.rfind("RESULT fail blocks=256 ", 0), 0u) << outcome.result;
}

// Each case adds unitsim options on top of --expect-hex and names what its result line must show.
const SerialCase kSerialCases[] = {
    {"clean", {"--pace"}, "rejects=0 bad=0 restarts=0", false},
    {"rejects", {"--reject-every", "4", "--reject-random", "0.1", "--seed", "3"}, "bad=0 restarts=0", true},
    {"power_cycle", {"--power-cycle-after", "40", "--off-ms", "200", "--pace"}, "restarts=1", false},
    {"rough_start", {"--noise", "30", "--wrong-announce", "--no-page-size", "--page-size", "128"},
     "bad=0", false},
};

// Each test instance is named after the case's name, so those names must be valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Runs, SerialUpload, ::testing::ValuesIn(kSerialCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
