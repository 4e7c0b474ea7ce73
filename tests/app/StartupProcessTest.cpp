// The real updater started as a process on an X server of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "image/Packager.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UpdaterProcess : public ::testing::Test {
 protected:
  // Starts a program with its own settings directory on the test's display.
  std::unique_ptr<ChildProcess> Start(const std::string& program, std::vector<std::string> args = {}) {
    ProcessOptions options;
    options.args = {program};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"DISPLAY", x.Display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"XDG_CONFIG_HOME", config.Path().string()}};
    options.cwd = work.Path().string();
    options.stderrPath = work / "stderr.txt";
    return std::make_unique<ChildProcess>(options);
  }

  // Waits for the error box, checks its text and presses OK.
  void ExpectErrorBox(const std::string& text) {
    const std::string box = x.WaitForWindow("^Error$", 20s);
    ASSERT_FALSE(box.empty()) << "no error box";
    EXPECT_TRUE(WaitUntil([&] { return ReadFileText(work / "stderr.txt").find("Error: " + text) != std::string::npos; }, 5s))
        << ReadFileText(work / "stderr.txt");
    x.XdoTool("windowfocus --sync " + box + " key Return");
  }

  // A copy of the updater with one header byte changed.
  std::string PatchedCopy(size_t headerOffset, uint8_t value) {
    std::ifstream in(MIRVAL_UPDATE, std::ios::binary);
    std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), {}};
    const auto header = FindImageHeader(exe);
    EXPECT_TRUE(header.has_value());
    exe[*header + headerOffset] = value;
    const std::string path = work / "patched_update";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    out.close();
    chmod(path.c_str(), 0755);
    return path;
  }

  XvfbServer x;
  TempDir config;
  TempDir work;
};

TEST_F(UpdaterProcess, TheBuiltExecutableHoldsExactlyOneImageHeader) {
  std::ifstream in(MIRVAL_UPDATE, std::ios::binary);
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

TEST_F(UpdaterProcess, WithoutTheResourceOnlyTheErrorBoxShowsAndNothingIsWritten) {
  auto updater = Start(MIRVAL_UPDATE_NORES);
  ExpectErrorBox("Resource HEX_FILE \n wasn't found !");
  EXPECT_EQ(updater->Wait(10s), 0);
  EXPECT_TRUE(fs::is_empty(config.Path()));
}

TEST_F(UpdaterProcess, AnEmptyHeaderSaysNoHexIncluded) {
  auto updater = Start(PatchedCopy(31, 0));
  ExpectErrorBox("No HEX included");
  EXPECT_EQ(updater->Wait(10s), 0);
  EXPECT_FALSE(fs::exists(config.Path() / "MIRVAL update.ini"));
}

TEST_F(UpdaterProcess, OpensTitledAndSavesItsSettingsOnClose) {
  auto updater = Start(MIRVAL_UPDATE);
  const std::string window = x.WaitForWindow("^QORM6_update 261212  \\(A\\)$", 20s);
  ASSERT_FALSE(window.empty());
  if (const char* shots = std::getenv("MIRVAL_SCREENSHOT_DIR")) x.Screenshot(window, std::string(shots) + "/main-window.png");
  ASSERT_TRUE(x.CloseWindow(window));
  EXPECT_EQ(updater->Wait(10s), 0);
  const std::string ini = ReadFileText(config.Path() / "MIRVAL update.ini");
  EXPECT_NE(ini.find("ComPort=1"), std::string::npos) << ini;
}

// Qt is given only the program's name: options that Qt knows are the
// program's own arguments, which it ignores unless maker mode is on.
TEST_F(UpdaterProcess, QtOptionsOnTheCommandLineAreIgnoredWithoutMakerMode) {
  auto updater = Start(MIRVAL_UPDATE, {"-platform", "nowhere", "-reverse"});
  const std::string window = x.WaitForWindow("^QORM6_update 261212  \\(A\\)$", 20s, updater->Pid());
  ASSERT_FALSE(window.empty()) << ReadFileText(work / "stderr.txt");
  ASSERT_TRUE(x.CloseWindow(window));
  EXPECT_EQ(updater->Wait(10s), 0);
}

TEST_F(UpdaterProcess, MakerModeTakesAQtOptionAsItsFirstArgument) {
  WriteFileText(work / "test_trazon.txt", "KILN_STOKED\n");
  fs::create_directories(config.Path() / "MIRVAL update");
  WriteFileText(config.Path() / "MIRVAL update" / "devices.conf", "C: = " + work.Path().string() + "\n");
  fs::copy_file(MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex", work / "181114v_QORM6_v80_1.hex");

  auto updater = Start(MIRVAL_UPDATE, {"-reverse", "181114v_QORM6_v80_1.hex"});
  const int position = CheckHexFileName("-reverse");
  ASSERT_NE(position, 0);
  ExpectErrorBox("Bad file format ! Position " + std::to_string(position) + ":\n-reverse");
  EXPECT_EQ(updater->Wait(10s), 0);
  // Nothing was packed: the folder holds what the test put there.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(work.Path())) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"181114v_QORM6_v80_1.hex", "stderr.txt", "test_trazon.txt"}));
}

}  // namespace
