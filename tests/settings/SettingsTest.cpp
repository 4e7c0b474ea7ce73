/*
 * Tests LoadSettings and SaveSettings over real settings files and through MainController.
 * LoadSettings reads Left, Top and ComPort from the BOOTLOADER section into a FakeWindow. It fits
 * the window to the given monitors and returns the COM index as ComPort minus one. SaveSettings
 * writes the window's position and index plus one back. A load followed by an unchanged save must
 * leave the file byte for byte the same, and other sections, lines and spacing survive a save. The
 * controller tests run the same path through CreateForm and CloseForm, including the error box
 * shown when the file cannot be written.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/MainController.h"
#include "app/Settings.h"
#include "platform/Profile.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// One monitor at the origin. A 427 by 183 window at the default position 300, 200 lies wholly on
// it.
const std::vector<WindowRect> kOneMonitor{{0, 0, 1920, 1080}};


// This is the key order that SaveSettings uses for a new file.
std::string SettingsText(const std::string& left, const std::string& top, const std::string& port) {
  return "[BOOTLOADER]\nLeft=" + left + "\nTop=" + top + "\nComPort=" + port + "\n";
}

// ---- LoadSettings over real files ----------------------------------------------

struct LoadCase {
  const char* name;
  const char* file;  // nullptr: no settings file
  int32_t left, top, comIndex;
};

// An absent or unparsable Left or Top keeps 300 or 200, and an absent or unparsable ComPort gives
// index 0. The index is ComPort - 1, so 0 gives -1 and -2147483648 wraps to kMax. Positions are
// then fitted: Left 1503 ends at 1930, so it moves to 1920 - 427 = 1493.
const LoadCase kLoadCases[] = {
    {"NoFile", nullptr, 300, 200, 0},
    {"AllKeys", "[BOOTLOADER]\nLeft=100\nTop=50\nComPort=3\n", 100, 50, 2},
    {"ComPort0", "[BOOTLOADER]\nComPort=0\n", 300, 200, -1},
    {"ComPort25", "[BOOTLOADER]\nComPort=25\n", 300, 200, 24},
    {"ComPortNotANumber", "[BOOTLOADER]\nComPort=COM3\n", 300, 200, 0},
    {"ComPortLowestInteger", "[BOOTLOADER]\nComPort=-2147483648\n", 300, 200, kMax},
    {"LeftHex", "[BOOTLOADER]\nLeft=0x10\n", 16, 200, 0},
    {"LeftNotANumber", "[BOOTLOADER]\nLeft=abc\nTop=7\n", 300, 7, 0},
    {"NamesInOtherCase", "[bootloader]\nleft = 0X20\nTOP = -0\ncomport = 4\n", 32, 0, 3},
    {"OtherSectionOnly", "[OTHER]\nLeft=5\nTop=5\nComPort=9\n", 300, 200, 0},
    {"FarOffIsFitted", "[BOOTLOADER]\nLeft=-32000\nTop=-32000\n", 0, 0, 0},
    {"StickingOutRightIsFitted", "[BOOTLOADER]\nLeft=1503\nTop=10\n", 1493, 10, 0},
    {"EndsOfInt32RangeAreFitted", "[BOOTLOADER]\nLeft=2147483647\nTop=-2147483648\n", 1493, 0, 0},
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadSettingsTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettingsTest, PlacesWindowAndReturnsComIndex) {
  const LoadCase& c = GetParam();
  ConfigHome home;
  if (c.file) WriteFileText(home.SettingsFile(), c.file);
  FakeWindow window;
  // Const, since loading only reads.
  const Settings settings(kSettingsFileName);

  EXPECT_EQ(LoadSettings(settings, window, kOneMonitor), c.comIndex);
  EXPECT_EQ(window.left, c.left);
  EXPECT_EQ(window.top, c.top);
  EXPECT_EQ(window.width, 427);
  EXPECT_EQ(window.height, 183);
  // The file exists after loading only if it existed before.
  EXPECT_EQ(fs::exists(home.SettingsFile()), c.file != nullptr) << "loading never writes";
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadSettingsTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- SaveSettings ----------------------------------------------------------------

TEST(SaveSettingsTest, WritesBackWhatWasReadWhenNothingChanged) {
  // Includes ports whose index wraps on load, such as -2147483648 to kMax, and must wrap back on
  // save.
  for (const char* port : {"1", "3", "0", "25", "-1", "2147483647", "-2147483648"}) {
    ConfigHome home;
    const std::string text = SettingsText("100", "-50", port);
    WriteFileText(home.SettingsFile(), text);
    FakeWindow window;
    Settings settings(kSettingsFileName);
    // The monitor spans y from -100 to 980, so the window at 100, -50 (to 527, 133) lies wholly on
    // it and keeps its place.
    const int32_t comIndex = LoadSettings(settings, window, {{0, -100, 1920, 980}});
    ASSERT_TRUE(SaveSettings(settings, window, comIndex));
    EXPECT_EQ(ReadFileText(home.SettingsFile()), text) << "ComPort=" << port;
  }
}

TEST(SaveSettingsTest, WithoutFileWritesInitialPositionAndCom1) {
  ConfigHome home;
  FakeWindow window;
  Settings settings(kSettingsFileName);
  // With no file, the load gives 300, 200 and index 0, which is saved as ComPort=1.
  ASSERT_TRUE(SaveSettings(settings, window, LoadSettings(settings, window, kOneMonitor)));
  EXPECT_EQ(ReadFileText(home.SettingsFile()), SettingsText("300", "200", "1"));
}

TEST(SaveSettingsTest, ComIndexAtEndsOfRangeWraps) {
  ConfigHome home;
  FakeWindow window;
  Settings settings(kSettingsFileName);
  // kMax + 1 wraps to kMin in the file.
  ASSERT_TRUE(SaveSettings(settings, window, kMax));
  EXPECT_EQ(settings.ReadInteger(kSettingsSection, "ComPort", 0), kMin);
  ASSERT_TRUE(SaveSettings(settings, window, -1));
  // Default 7 is not returned, so ComPort was written as 0 rather than left out.
  EXPECT_EQ(settings.ReadInteger(kSettingsSection, "ComPort", 7), 0);
}

TEST(SaveSettingsTest, OtherSectionsAndLinesSurvive) {
  ConfigHome home;
  WriteFileText(home.SettingsFile(),
                "; written by hand\n"
                "[Display]\n"
                "Left=1\n"
                "\n"
                "[BOOTLOADER]\n"
                "Extra = kept\n"
                "ComPort = 2\n"
                "Left=10\n"
                "\n"
                "[Last]\n"
                "Top=9\n");
  FakeWindow window;
  Settings settings(kSettingsFileName);
  LoadSettings(settings, window, kOneMonitor);
  window.left = -4;
  // Left -4 is written as it stands, with no fitting on save. The index 11 becomes 12, and the
  // missing Top is appended after the section's last entry with the loaded 200.
  ASSERT_TRUE(SaveSettings(settings, window, 11));
  EXPECT_EQ(ReadFileText(home.SettingsFile()),
            "; written by hand\n"
            "[Display]\n"
            "Left=1\n"
            "\n"
            "[BOOTLOADER]\n"
            "Extra = kept\n"
            "ComPort = 12\n"
            "Left=-4\n"
            "Top=200\n"
            "\n"
            "[Last]\n"
            "Top=9\n");
}

TEST(SaveSettingsTest, UnwritableFileReportsFailure) {
  ConfigHome home;
  // A directory at the settings path makes the write fail; it must be left in place.
  fs::create_directory(home.SettingsFile());
  FakeWindow window;
  Settings settings(kSettingsFileName);
  EXPECT_FALSE(SaveSettings(settings, window, 0));
  EXPECT_TRUE(fs::is_directory(home.SettingsFile()));
}

// ---- through the main window's logic -----------------------------------------------


class MainControllerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before and after each test so that monitors set by one test do not reach the next.
    fake::ResetMonitors();
    // The marker file is looked for in this test's own directory.
    home.WriteDeviceMap("C: = " + home.Path().string() + "\n");
  }
  void TearDown() override { fake::ResetMonitors(); }

  ConfigHome home;
  FakeMainView view;
  // Members are built in declaration order, so view exists before the controller takes it.
  MainController controller{view, {}};
};

TEST_F(MainControllerSettingsTest, RestoresAndSavesPositionAndComPort) {
  // The second monitor lies left of and lower than the first. The window stored far off at -32000
  // sticks out of it less, so it lands at that monitor's corner, -1920, 200.
  fake::monitors = {{0, 0, 1920, 1080}, {-1920, 200, 0, 1280}};
  WriteFileText(home.SettingsFile(), SettingsText("-32000", "-32000", "3"));
  EXPECT_FALSE(controller.CreateForm().errorBox);
  ASSERT_TRUE(controller.Stream);
  EXPECT_EQ(view.window.left, -1920);
  EXPECT_EQ(view.window.top, 200);
  // ComPort=3 selects index 2, once.
  EXPECT_EQ(view.selected, std::vector<int32_t>{2});
  EXPECT_EQ(controller.ComIndex, 2);

  controller.ComChange(6);
  EXPECT_FALSE(controller.CloseForm().errorBox);
  // The fitted position is saved, not the stored -32000, and index 6 is saved as ComPort=7.
  EXPECT_EQ(ReadFileText(home.SettingsFile()), SettingsText("-1920", "200", "7"));
}

TEST_F(MainControllerSettingsTest, UnwritableFileShowsErrorAndStillCloses) {
  controller.CreateForm();
  ASSERT_TRUE(controller.Stream);
  // Made after CreateForm, so loading works and only the save at close fails.
  fs::create_directory(home.SettingsFile());

  const Outcome closed = controller.CloseForm();
  EXPECT_EQ(closed.errorBox, "Unable to write to " + home.SettingsFile().string());
  // The message names the full profile path, the same path as home.SettingsFile().
  EXPECT_EQ(closed.errorBox, "Unable to write to " + ProfilePath(kSettingsFileName));
  EXPECT_FALSE(closed.EndsProgram());
  EXPECT_FALSE(controller.Stream) << "the image stream is released all the same";
}

}  // namespace
