// The first tick of a run: the embedded image becomes the flash image and
// the number of blocks to send, or the run ends with its error box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/ImageStream.h"
#include "image/Packager.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadFakes.h"
#include "tools/unitsim/UnitSim.h"
#include "upload/Uploadhex.h"

namespace {

const std::string kFirmware = std::string(MIRVAL_SOURCE_DIR) + "/firmware/261212d_mirval_v80.hex";

// An embedded image holding the given Intel HEX text.
std::vector<uint8_t> Container(const std::string& hexText) {
  std::vector<uint8_t> image = TemplateImage();
  const std::vector<uint8_t> text(hexText.begin(), hexText.end());
  EXPECT_EQ(EmbedImage(image, text, 'A', "261212d_mirval_v80.hex"), EmbedResult::kOk);
  return image;
}

// One data record as the dialect writes it (its pairs already swapped on the line).
std::string DataRecord(uint16_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> fields = {static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(offset >> 8),
                                 static_cast<uint8_t>(offset & 0xFF), 0};
  fields.insert(fields.end(), bytes.begin(), bytes.end());
  unsigned sum = 0;
  for (uint8_t b : fields) sum += b;
  fields.push_back(static_cast<uint8_t>(-sum & 0xFF));
  std::string line = ":";
  char hex[3];
  for (uint8_t b : fields) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\r\n";
}

// A run built over an embedded image holding the text, started as the main
// window starts it: the next tick loads.
struct LoadFixture : ::testing::Test {
  RecordingView view;
  ScriptPort port;
  std::vector<uint8_t> image;
  std::unique_ptr<ImageStream> stream;
  std::unique_ptr<UploadRun> run;

  void Start(const std::string& hexText) {
    image = Container(hexText);
    stream = std::make_unique<ImageStream>(image);
    run = std::make_unique<UploadRun>(view, UploadInputs{*stream, 'A', port});
    run->Start();
  }
};

using LoadImage = LoadFixture;

TEST_F(LoadImage, DemoFirmwareLoadsAndAWaitingAnnounceIsAnsweredInTheSameTick) {
  Start(ReadFileText(kFirmware));
  port.Arrive("A");
  view.Take(run->Timer1Timer());

  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(run->BlockCount(), 256);
  EXPECT_EQ(run->FlashImage().BlockSize, 16);
  EXPECT_EQ(run->State(), UploadState::kStartRequested);
  EXPECT_EQ(port.writes, std::vector<std::string>{"Y"});

  // The unit's own reading of the same file, by a parser of its own.
  std::vector<uint8_t> expected;
  ASSERT_FALSE(unitsim::ParseExpectedHex(ReadFileText(kFirmware), expected).has_value());
  ASSERT_EQ(run->FlashImage().Length, kFlashImageLength);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run->FlashImage().Data.get()));
}

TEST_F(LoadImage, BlanksInsideTheFirmwareAreSentUpToTheLastBlock) {
  // Blocks 0 and 5 hold data: two non-blank blocks, six to send.
  Start(DataRecord(0x0000, {0xAA, 0xBB}) + DataRecord(0x0050, {0x11, 0x22}) + ":00000001FF\r\n");
  view.Take(run->Timer1Timer());
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(run->State(), UploadState::kWaiting);
  EXPECT_EQ(run->BlockCount(), 6);
}

TEST_F(LoadImage, AFailedLoadShowsItsBoxThenClosesAndSendsNothing) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {":00000001FF\r\n", "Empty hex file !"},
      {":00000001FE\r\n", "Checksum error (line:1) !"},
      {"\r\n :00000001FF\r\n", "Error in file (line:2, char:1) !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    view = RecordingView();
    port = ScriptPort();
    Start(c.text);
    port.Arrive("A");
    const Outcome loaded = run->Timer1Timer();

    // The box, then the dialog's close; the state is "load failed" before the
    // box appears, so the ticks that arrive while it is open do nothing.
    EXPECT_EQ(loaded.errorBox, c.message);
    EXPECT_TRUE(loaded.ClosesWindow());
    EXPECT_FALSE(loaded.EndsProgram());
    EXPECT_EQ(run->State(), UploadState::kLoadFailed);
    for (int tick = 0; tick < 3; ++tick) {
      const Outcome during = run->Timer1Timer();
      EXPECT_FALSE(during.errorBox);
      EXPECT_FALSE(during.ClosesWindow());
    }
    EXPECT_EQ(run->State(), UploadState::kLoadFailed);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(port.reads, 0);
  }
}

}  // namespace
