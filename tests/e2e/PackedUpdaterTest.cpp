// Updaters built in maker mode carry the firmware they were given: each one,
// started as a program, uploads exactly that image to the unit.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/UpdaterSession.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFirmware = MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex";

class PackedUpdater : public ::testing::Test {
 protected:
  void SetUp() override {
    // Maker mode: the marker file on the device map's drive C:.
    WriteFileText(markerDir.Path() / "test_trazon.txt", "KILN_STOKED\n");
  }

  // Runs program in maker mode in the work directory with one argument.
  void Pack(const std::string& program, const std::string& hexName) {
    config.WriteDeviceMap("C: = " + markerDir.Path().string() + "\n");
    ProcessOptions options;
    options.args = {program, hexName};
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", config.Path().string()}};
    options.cwd = work.Path().string();
    options.stderrPath = work / "maker.err";
    ChildProcess maker(options);
    ASSERT_EQ(maker.Wait(30s), 0) << ReadFileText(work / "maker.err");
  }

  // Starts program against unitsim expecting hexFile from a unit announcing
  // variant, presses Upload and returns unitsim's exit code.
  std::optional<int> UploadWith(const std::string& program, const std::string& hexFile, char variant) {
    UnitSim unit(work, "unit", {"--expect-hex", hexFile, "--variant", std::string(1, variant), "--timeout", "60"});
    config.WriteDeviceMap("COM1 = " + unit.Slave() + "\n");
    UpdaterSession updater(x, config, work, program);
    updater.PressUpload(&unit);
    const auto code = unit.Wait(60s);
    EXPECT_EQ(code, 0) << unit.Result() << "\n" << updater.Stderr();
    EXPECT_EQ(updater.Close(), 0);
    return code;
  }

  XvfbServer x;
  ConfigHome config;
  TempDir markerDir;
  TempDir work;
};

TEST_F(PackedUpdater, EachVariantUploadsItsOwnImage) {
  struct Case {
    const char* hexName;
    const char* output;
    char variant;
  };
  const Case cases[] = {
      {"181114v_QORM6_v80_1.hex", "QORM6_race_update_181114v_v80_1.exe", '1'},
      {"181114v+QORM6_v80_0.hex", "QORM6_update_181114v_v80_0.exe", '0'},
      {"181114v_mirval_v80.hex", "mirval_update_181114v_v80.exe", 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hexName);
    fs::copy_file(kFirmware, work / c.hexName, fs::copy_options::overwrite_existing);
    Pack(MIRVAL_UPDATE, c.hexName);
    ASSERT_TRUE(fs::exists(work / c.output));
    UploadWith(work / c.output, kFirmware, c.variant);
  }
}

TEST_F(PackedUpdater, AShorterImagePackedOverALongerOneUploadsAlone) {
  // First an updater that carries the long demo firmware...
  fs::copy_file(kFirmware, work / "181114v_QORM6_v80_2.hex");
  Pack(MIRVAL_UPDATE, "181114v_QORM6_v80_2.hex");
  const std::string longer = work / "Quendrale_update_181114v_v80_2.exe";
  ASSERT_TRUE(fs::exists(longer));
  // ...then, made by that updater, one with three short records over it.
  const std::string shortHex = work / "181115w_QORM6_v80_3.hex";
  WriteFileText(shortHex,
                ":04000000DEADBEEFC4\r\n:0400100001020304E2\r\n:02002000AA55DF\r\n:00000001FF\r\n");
  Pack(longer, "181115w_QORM6_v80_3.hex");
  const std::string shorter = work / "L7ZWE_update_181115w_v80_3.exe";
  ASSERT_TRUE(fs::exists(shorter));
  UploadWith(shorter, shortHex, '3');
}

}  // namespace
