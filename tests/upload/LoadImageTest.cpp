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
#include "tests/support/FakePlatform.h"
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

struct LoadFixture : ::testing::Test {
  RecordingView view;
  ScriptPort port;
  UploadRun run{view};
  std::vector<uint8_t> image;
  std::unique_ptr<ImageStream> stream;

  void SetUp() override { fake::Reset(); }
  void TearDown() override { fake::Reset(); }

  void Start(const std::string& hexText) {
    image = Container(hexText);
    stream = std::make_unique<ImageStream>(image);
    run.Stream = stream.get();
    run.Port = &port;
    run.VariantCode = 'A';
    run.UploadState = upload_state::kLoadPending;
  }
};

using LoadImage = LoadFixture;

TEST_F(LoadImage, DemoFirmwareLoadsAndAWaitingAnnounceIsAnsweredInTheSameTick) {
  Start(ReadFileText(kFirmware));
  port.Arrive("A");
  run.Timer1Timer();

  EXPECT_TRUE(fake::errorBoxes.empty());
  EXPECT_EQ(run.BlockCount, 256);
  EXPECT_EQ(run.HexFile.BlockSize, 16);
  EXPECT_EQ(run.UploadState, upload_state::kStartRequested);
  EXPECT_EQ(port.writes, std::vector<std::string>{"Y"});

  // The unit's own reading of the same file, by a parser of its own.
  std::vector<uint8_t> expected;
  ASSERT_FALSE(unitsim::ParseExpectedHex(ReadFileText(kFirmware), expected).has_value());
  ASSERT_EQ(run.HexFile.Length, kFlashImageLength);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run.HexFile.Data.get()));
}

TEST_F(LoadImage, BlanksInsideTheFirmwareAreSentUpToTheLastBlock) {
  // Blocks 0 and 5 hold data: two non-blank blocks, six to send.
  Start(DataRecord(0x0000, {0xAA, 0xBB}) + DataRecord(0x0050, {0x11, 0x22}) + ":00000001FF\r\n");
  run.Timer1Timer();
  EXPECT_TRUE(fake::errorBoxes.empty());
  EXPECT_EQ(run.UploadState, upload_state::kWaiting);
  EXPECT_EQ(run.BlockCount, 6);
}

// What the run looked like while its error box was open.
struct AtErrorBox {
  int32_t state = 0;
  int closes = 0;
};
AtErrorBox atBox;
UploadRun* boxRun = nullptr;
RecordingView* boxView = nullptr;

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
    fake::Reset();
    view = RecordingView();
    port = ScriptPort();
    Start(c.text);
    boxRun = &run;
    boxView = &view;
    fake::onErrorBox = [](const std::string&) {
      atBox = {boxRun->UploadState, boxView->closes};
      // Ticks keep coming while the box is open.
      boxRun->Timer1Timer();
    };
    port.Arrive("A");
    run.Timer1Timer();

    EXPECT_EQ(fake::errorBoxes, std::vector<std::string>{c.message});
    EXPECT_EQ(atBox.state, upload_state::kLoadFailed);
    EXPECT_EQ(atBox.closes, 0);
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(run.UploadState, upload_state::kLoadFailed);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(port.reads, 0);

    run.Timer1Timer();
    EXPECT_EQ(fake::errorBoxes.size(), 1u);
    EXPECT_EQ(port.reads, 0);
  }
}

}  // namespace
