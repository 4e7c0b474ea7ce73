// Maker mode, run as a program on both builds: the template, a refused file
// name, and updaters that carry the firmware they were given. Each one,
// started as a program, shows its own title and uploads exactly that image.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/UpdaterSession.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFirmware = MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex";

class PackedUpdater : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    target = std::make_unique<Target>(GetParam(), x);
    // Maker mode: the marker file on drive C:.
    target->SetMarker("some words\nKILN_STOKED\n");
  }

  // Runs program in maker mode in the work directory with one argument and
  // returns its exit code.
  std::optional<int> Maker(const std::string& program, const std::string& argument) {
    UpdaterSession maker(x, *target, work, program, {argument});
    const auto code = maker.Wait(60s);
    stderrText = maker.Stderr();
    return code;
  }

  void Pack(const std::string& program, const std::string& hexName) {
    ASSERT_EQ(Maker(program, hexName), 0) << stderrText;
  }

  // Starts program (maker mode off) against unitsim expecting hexFile from a
  // unit announcing variant, checks the title, presses Upload and checks that
  // the unit verified the image.
  void UploadWith(const std::string& program, const std::string& title, const std::string& hexFile,
                  char variant) {
    target->SetMarker(std::nullopt);
    UnitSim unit(*target, 1, work, "unit",
                 {"--expect-hex", hexFile, "--variant", std::string(1, variant), "--timeout", "90"});
    UpdaterSession updater(x, *target, work, program);
    EXPECT_FALSE(updater.WaitForWindow(title, 40s).empty()) << "no window titled " << title;
    updater.PressUpload(&unit);
    EXPECT_EQ(unit.Wait(90s), 0) << unit.Result() << "\n" << updater.Stderr();
    EXPECT_EQ(updater.Close(), 0);
    target->SetMarker("KILN_STOKED\n");
  }

  XvfbServer x;
  TempDir work;
  std::unique_ptr<Target> target;
  std::string stderrText;
};

std::string BuildCaseName(const ::testing::TestParamInfo<Build>& info) { return BuildName(info.param); }

TEST_P(PackedUpdater, TheSwitchNWritesTheEmptyTemplate) {
  ASSERT_EQ(Maker(target->Updater(), "-n"), 0) << stderrText;
  const std::string text = ReadFileText(work / "free.hex");
  ASSERT_EQ(text.size(), 131104u);
  EXPECT_EQ(text.substr(0, 25), "ultimate value error ???\n");
  EXPECT_EQ(text[31], 'x');
}

TEST_P(PackedUpdater, ABadFileNameIsRefusedAtItsPosition) {
  UpdaterSession maker(x, *target, work, target->Updater(), {"181114v-QORM6_v80_1.hex"});
  EXPECT_EQ(maker.DismissErrorBox(), "Bad file format ! Position 8:\n181114v-QORM6_v80_1.hex");
  EXPECT_TRUE(maker.Wait(30s).has_value());
  EXPECT_FALSE(fs::exists(work / "QORM6_race_update_181114v_v80_1.exe"));
}

TEST_P(PackedUpdater, EachVariantUploadsItsOwnImage) {
  struct Case {
    const char* hexName;
    const char* output;
    const char* title;
    char variant;
  };
  const Case cases[] = {
      {"181114v_QORM6_v80_1.hex", "QORM6_race_update_181114v_v80_1.exe",
       "^QORM6_race_update 181114  \\(1\\)$", '1'},
      {"181114v+QORM6_v80_0.hex", "QORM6_update_181114v_v80_0.exe", "^QORM6_update 181114  \\(0\\)$",
       '0'},
      {"181114v_mirval_v80.hex", "mirval_update_181114v_v80.exe", "^QORM6_update 181114  \\(A\\)$",
       'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hexName);
    fs::copy_file(kFirmware, work / c.hexName, fs::copy_options::overwrite_existing);
    Pack(target->Updater(), c.hexName);
    ASSERT_TRUE(fs::exists(work / c.output));
    EXPECT_EQ(fs::file_size(work / c.output), fs::file_size(target->Updater()));
    UploadWith(work / c.output, c.title, kFirmware, c.variant);
  }
}

TEST_P(PackedUpdater, AShorterImagePackedOverALongerOneUploadsAlone) {
  // First an updater that carries the long demo firmware...
  fs::copy_file(kFirmware, work / "181114v_QORM6_v80_2.hex");
  Pack(target->Updater(), "181114v_QORM6_v80_2.hex");
  const std::string longer = work / "Quendrale_update_181114v_v80_2.exe";
  ASSERT_TRUE(fs::exists(longer));
  // ...then, made by that updater, one with three short records over it.
  const std::string shortHex = work / "181115w_QORM6_v80_3.hex";
  WriteFileText(shortHex,
                ":04000000DEADBEEFC4\r\n:0400100001020304E2\r\n:02002000AA55DF\r\n:00000001FF\r\n");
  Pack(longer, "181115w_QORM6_v80_3.hex");
  const std::string shorter = work / "L7ZWE_update_181115w_v80_3.exe";
  ASSERT_TRUE(fs::exists(shorter));
  UploadWith(shorter, "^L7ZWE_update 181115  \\(3\\)$", shortHex, '3');
}

// An updater made in maker mode keeps the manifest, the icon and the version
// information: the Windows platform tests read them back from it.
TEST(WineMadeUpdater, KeepsManifestIconAndVersionInformation) {
  SKIP_UNLESS_AVAILABLE(Build::kWine);
  XvfbServer x;
  TempDir work;
  Target target(Build::kWine, x);
  target.SetMarker("KILN_STOKED\n");
  fs::copy_file(kFirmware, work / "181114v_QORM6_v80_1.hex");
  {
    UpdaterSession maker(x, target, work, target.Updater(), {"181114v_QORM6_v80_1.hex"});
    ASSERT_EQ(maker.Wait(60s), 0) << maker.Stderr();
  }
  const fs::path made = work / "QORM6_race_update_181114v_v80_1.exe";
  ASSERT_TRUE(fs::exists(made));
  ProcessOptions options =
      target.Launch(WindowsBuildDirectory() + "/win_platform_tests.exe",
                    {"--gtest_filter=ProgramResources.UpdaterMadeInMakerMode*"}, x, work.Path().string(),
                    work / "resources.err");
  options.env["MIRVAL_MADE_UPDATER"] = Target::WindowsName(made);
  options.stdoutPath = work / "resources.out";
  ChildProcess check(options);
  EXPECT_EQ(check.Wait(120s), 0) << ReadFileText(work / "resources.out");
  EXPECT_NE(ReadFileText(work / "resources.out").find("[  PASSED  ] 1 test"), std::string::npos)
      << ReadFileText(work / "resources.out");
}

INSTANTIATE_TEST_SUITE_P(Builds, PackedUpdater, ::testing::ValuesIn(kBuilds), BuildCaseName);

}  // namespace
