// The real updater started as a process on an X server of its own: start-up,
// its load errors and its settings file, the same cases for the Linux program
// and the Windows program under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "image/Packager.h"
#include "tests/e2e/UpdaterSession.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UpdaterProcess : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    target = std::make_unique<Target>(GetParam(), x);
  }

  XvfbServer x;
  TempDir work;
  std::unique_ptr<Target> target;
};

std::string BuildCaseName(const ::testing::TestParamInfo<Build>& info) { return BuildName(info.param); }

TEST_P(UpdaterProcess, TheBuiltExecutableHoldsExactlyOneImageHeader) {
  std::ifstream in(target->Updater(), std::ios::binary);
  const std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), {}};
  const auto header = FindImageHeader(exe);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(exe[*header + 31], 'A');
  EXPECT_EQ(std::string(exe.begin() + *header + 25, exe.begin() + *header + 31), "261212");
  // No second header after the first: the marker text stands nowhere else
  // except in the program's own literal.
  const std::vector<uint8_t> rest(exe.begin() + *header + 1, exe.end());
  EXPECT_FALSE(FindImageHeader(rest).has_value());
  const std::vector<uint8_t> before(exe.begin(), exe.begin() + *header);
  std::vector<uint8_t> padded = before;
  padded.resize(before.size() + 131104, 0);
  EXPECT_FALSE(FindImageHeader(padded).has_value());
}

// Start-ups that end in an error box: exit code 0, and no settings written.
struct LoadErrorCase {
  const char* name;
  bool noResource;  // the program without its image; else the header's variant code is 0
  const char* message;
};

TEST_P(UpdaterProcess, LoadErrorsShowTheirBoxEndCleanlyAndWriteNothing) {
  const LoadErrorCase cases[] = {
      {"no resource", true, "Resource HEX_FILE \n wasn't found !"},
      {"variant code 0", false, "No HEX included"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program =
        c.noResource ? target->UpdaterNoResource() : UpdaterWithHeaderByte(*target, work, 31, 0);
    UpdaterSession updater(x, *target, work, program);
    EXPECT_EQ(updater.DismissErrorBox(), c.message);
    EXPECT_EQ(updater.Wait(20s), 0);
    EXPECT_FALSE(fs::exists(target->SettingsFile()));
    if (const auto old = target->OldSettingsFile()) {
      EXPECT_FALSE(fs::exists(*old));
    }
  }
}

TEST_P(UpdaterProcess, OpensTitledAndSavesItsSettingsOnClose) {
  UpdaterSession updater(x, *target, work, target->Updater());
  const std::string window = updater.WaitForWindow("^QORM6_update 261212  \\(A\\)$", 40s);
  ASSERT_FALSE(window.empty()) << updater.Stderr();
  if (const char* shots = std::getenv("MIRVAL_SCREENSHOT_DIR"))
    x.Screenshot(window, std::string(shots) + "/main-window-" + BuildName(GetParam()) + ".png");
  EXPECT_EQ(updater.Close(), 0);
  const std::string ini = ReadFileText(target->SettingsFile());
  EXPECT_NE(ini.find("[BOOTLOADER]"), std::string::npos) << ini;
  EXPECT_EQ(SettingsValue(target->SettingsFile(), "ComPort"), "1") << ini;
  EXPECT_TRUE(SettingsValue(target->SettingsFile(), "Left").has_value()) << ini;
  EXPECT_TRUE(SettingsValue(target->SettingsFile(), "Top").has_value()) << ini;
  if (const auto old = target->OldSettingsFile()) {
    EXPECT_FALSE(fs::exists(*old)) << "written to the Windows directory";
  }
}

TEST_P(UpdaterProcess, StoredSettingsPlaceTheWindowChooseThePortAndAreSavedAgain) {
  WriteFileText(target->SettingsFile(), "[BOOTLOADER]\r\nLeft=150\r\nTop=120\r\nComPort=12\r\n");
  UpdaterSession updater(x, *target, work, target->Updater());
  const std::string window = updater.MainWindow();
  ASSERT_FALSE(window.empty()) << updater.Stderr();
  EXPECT_EQ(updater.Position(window), std::make_pair(150, 120));
  // COM12 leads nowhere: the press shows the open error and no dialog.
  updater.PressUpload();
  EXPECT_EQ(updater.DismissErrorBox(), "Port COM12 can't be open !");
  EXPECT_TRUE(updater.NoUploadDialog());
  EXPECT_TRUE(updater.Running());
  EXPECT_EQ(updater.Close(), 0);
  EXPECT_EQ(SettingsValue(target->SettingsFile(), "Left"), "150");
  EXPECT_EQ(SettingsValue(target->SettingsFile(), "Top"), "120");
  EXPECT_EQ(SettingsValue(target->SettingsFile(), "ComPort"), "12");
}

TEST_P(UpdaterProcess, ASettingsFileThatCannotBeWrittenIsNamedInTheBox) {
  // A folder in the file's place: it reads as no file, and cannot be written.
  fs::create_directories(target->SettingsFile());
  UpdaterSession updater(x, *target, work, target->Updater());
  const std::string window = updater.MainWindow();
  ASSERT_FALSE(window.empty()) << updater.Stderr();
  // Closed (again, should the first request come before the window takes
  // input) until the box shows.
  ASSERT_TRUE(WaitUntil(
      [&] {
        x.CloseWindow(window);
        return !updater.WaitForWindow("^Error$", 3s).empty();
      },
      20s));
  EXPECT_EQ(updater.DismissErrorBox(), "Unable to write to " + target->SettingsFileShownName());
  EXPECT_TRUE(updater.Wait(20s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Builds, UpdaterProcess, ::testing::ValuesIn(kBuilds), BuildCaseName);

// Settings of earlier versions of the Windows program, kept in the Windows
// directory, are read until the user's own file exists and carried into it
// at the first close; from then on only the user's file counts.
TEST(WineSettings, CarryOverFromTheWindowsDirectoryOnce) {
  SKIP_UNLESS_AVAILABLE(Build::kWine);
  XvfbServer x;
  TempDir work;
  Target target(Build::kWine, x);
  const fs::path old = *target.OldSettingsFile();
  WriteFileText(old, "[BOOTLOADER]\r\nLeft=140\r\nTop=110\r\nComPort=12\r\n");
  {
    UpdaterSession updater(x, target, work, target.Updater());
    const std::string window = updater.MainWindow();
    ASSERT_FALSE(window.empty()) << updater.Stderr();
    EXPECT_EQ(updater.Position(window), std::make_pair(140, 110));
    updater.PressUpload();
    EXPECT_EQ(updater.DismissErrorBox(), "Port COM12 can't be open !");
    EXPECT_EQ(updater.Close(), 0);
  }
  EXPECT_EQ(SettingsValue(target.SettingsFile(), "Left"), "140");
  EXPECT_EQ(SettingsValue(target.SettingsFile(), "ComPort"), "12");
  EXPECT_EQ(ReadFileText(old), "[BOOTLOADER]\r\nLeft=140\r\nTop=110\r\nComPort=12\r\n")
      << "the old file is left as it was";

  // The old file changes: the program no longer reads it.
  WriteFileText(old, "[BOOTLOADER]\r\nLeft=300\r\nTop=300\r\nComPort=5\r\n");
  {
    UpdaterSession updater(x, target, work, target.Updater());
    const std::string window = updater.MainWindow();
    ASSERT_FALSE(window.empty()) << updater.Stderr();
    EXPECT_EQ(updater.Position(window), std::make_pair(140, 110));
    EXPECT_EQ(updater.Close(), 0);
  }
  EXPECT_EQ(SettingsValue(target.SettingsFile(), "ComPort"), "12");
}

// Qt is given only the program's name: options that Qt knows are the
// program's own arguments, which it ignores unless maker mode is on.
TEST(UpdaterProcessLinux, QtOptionsOnTheCommandLineAreIgnoredWithoutMakerMode) {
  XvfbServer x;
  TempDir work;
  Target target(Build::kLinux, x);
  UpdaterSession updater(x, target, work, target.Updater(), {"-platform", "nowhere", "-reverse"});
  ASSERT_FALSE(updater.WaitForWindow("^QORM6_update 261212  \\(A\\)$", 20s).empty()) << updater.Stderr();
  EXPECT_EQ(updater.Close(), 0);
}

TEST(UpdaterProcessLinux, MakerModeTakesAQtOptionAsItsFirstArgument) {
  XvfbServer x;
  TempDir work;
  Target target(Build::kLinux, x);
  target.SetMarker("KILN_STOKED\n");
  fs::copy_file(MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex", work / "181114v_QORM6_v80_1.hex");

  UpdaterSession updater(x, target, work, target.Updater(), {"-reverse", "181114v_QORM6_v80_1.hex"});
  const int position = CheckHexFileName("-reverse");
  ASSERT_NE(position, 0);
  EXPECT_EQ(updater.DismissErrorBox(), "Bad file format ! Position " + std::to_string(position) + ":\n-reverse");
  EXPECT_EQ(updater.Wait(10s), 0);
  // Nothing was packed: the folder holds what the test put there.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(work.Path())) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"181114v_QORM6_v80_1.hex", "updater.err"}));
}

}  // namespace
