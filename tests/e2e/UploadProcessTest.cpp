// Whole uploads through the real updater, the Linux program and the Windows
// program under Wine alike: the user's clicks come from xdotool, the unit is
// unitsim behind COM1, and unitsim verifies what it programmed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/e2e/UpdaterSession.h"

namespace {

using namespace std::chrono_literals;

const std::string kFirmware = MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex";

class UploadProcess : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    target = std::make_unique<Target>(GetParam(), x);
  }

  // unitsim expecting the demo firmware, as COM1.
  std::unique_ptr<UnitSim> StartUnit(const std::string& name, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--expect-hex", kFirmware, "--timeout", "120"});
    return std::make_unique<UnitSim>(*target, 1, work, name, options);
  }

  // A bare pseudo-terminal as COM1: whatever the host writes stays readable
  // at the master, which this test holds.
  int BarePort() {
    int master = -1, slave = -1;
    char path[256];
    EXPECT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    close(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    target->MapPort(1, path);
    return master;
  }

  XvfbServer x;
  TempDir work;
  std::unique_ptr<Target> target;
};

std::string BuildCaseName(const ::testing::TestParamInfo<Build>& info) { return BuildName(info.param); }

TEST_P(UploadProcess, AWholeUploadIsVerifiedByTheUnitAndTheDialogCloses) {
  // The unit switches on a while after the line is opened: an upload that
  // answers each byte as it comes is over in a fraction of a second, and the
  // dialog must still be there to be seen.
  auto unit = StartUnit("unit", {"--start-ms", "2000"});
  UpdaterSession updater(x, *target, work, target->Updater());
  updater.PressUpload();
  EXPECT_FALSE(updater.WaitForWindow("^Upload \\(", 10s).empty());
  EXPECT_EQ(unit->Wait(90s), 0) << unit->Result();
  EXPECT_NE(unit->Result().find("RESULT ok blocks=256"), std::string::npos) << unit->Result();
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  EXPECT_EQ(updater.Close(), 0);
}

// A dialog cancelled in each step, by Escape or by its title bar's close box.
struct CancelCase {
  const char* step;
  std::vector<std::string> unit;  // unitsim's options that hold the run in that step
  const char* title;
  bool closeBox;  // the close box; else Escape
};

TEST_P(UploadProcess, CancelInEveryStepThenASecondPressRunsAWholeNewUpload) {
  const CancelCase cases[] = {
      // A unit that announces another variant gets no answer.
      {"waiting", {"--variant", "Z"}, "^Upload \\(waiting for connection\\)$", true},
      {"waiting", {"--variant", "Z"}, "^Upload \\(waiting for connection\\)$", false},
      {"erasing", {"--erase-ms", "600000"}, "^Upload \\(erasing FLASH memory\\)$", true},
      {"erasing", {"--erase-ms", "600000"}, "^Upload \\(erasing FLASH memory\\)$", false},
      // A paced unit, so that programming lasts long enough to be cancelled.
      {"programming", {"--pace", "--erase-ms", "200"}, "^Upload \\(programming", false},
  };
  UpdaterSession updater(x, *target, work, target->Updater());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.closeBox ? " close box" : " Escape"));
    auto unit = StartUnit(std::string("unit-") + c.step, c.unit);
    updater.PressUpload();
    const std::string dialog = updater.WaitForWindow(c.title, 20s);
    ASSERT_FALSE(dialog.empty()) << updater.Stderr();
    EXPECT_TRUE(c.closeBox ? updater.CloseUntilGone(dialog) : updater.KeyUntilGone(dialog, "Escape"));
    EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
    EXPECT_TRUE(updater.Running());
    // Nothing more reaches the unit: it never sees the end of the image.
    EXPECT_FALSE(unit->Wait(1s).has_value()) << unit->Result();
    unit->Stop();
  }

  // The unit is switched off and on: a fresh unit on the same COM port.
  auto unit = StartUnit("unit");
  updater.PressUpload(unit.get());
  EXPECT_EQ(unit->Wait(90s), 0) << unit->Result();
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  EXPECT_EQ(updater.Close(), 0);
}

// The unit's end of the line goes away in the middle of a run (a pulled
// cable): the port then signals without anything to read, and nothing may
// spin on it; Escape still ends the run and the program goes on.
TEST_P(UploadProcess, AHangUpDuringProgrammingLeavesNoBusyLoopAndEscapeStillEndsTheRun) {
  auto unit = StartUnit("unit", {"--pace"});
  UpdaterSession updater(x, *target, work, target->Updater());
  updater.PressUpload(unit.get());
  const std::string dialog = updater.WaitForWindow("^Upload \\(programming", 30s);
  ASSERT_FALSE(dialog.empty()) << updater.Stderr();
  unit->Stop();
  ASSERT_TRUE(unit->Wait(10s).has_value());

  const double before = target->CpuSeconds(updater.Pid());
  std::this_thread::sleep_for(2s);  // the span measured, not a wait for something
  const double used = target->CpuSeconds(updater.Pid()) - before;
  EXPECT_LT(used, 0.5) << "CPU seconds used in the 2 s after the hang-up";

  EXPECT_TRUE(updater.KeyUntilGone(dialog, "Escape"));
  EXPECT_TRUE(updater.Running());
  EXPECT_EQ(updater.Close(), 0) << updater.Stderr();
}

TEST_P(UploadProcess, RejectsAndAPowerCycleStillEndVerified) {
  auto unit = StartUnit("unit", {"--reject-every", "7", "--power-cycle-after", "40", "--page-size", "128"});
  UpdaterSession updater(x, *target, work, target->Updater());
  updater.PressUpload(unit.get());
  EXPECT_EQ(unit->Wait(90s), 0) << unit->Result();
  const std::string result = unit->Result();
  EXPECT_NE(result.find("restarts=1"), std::string::npos) << result;
  EXPECT_EQ(result.find("rejects=0"), std::string::npos) << result;
  EXPECT_EQ(updater.Close(), 0);
}

TEST_P(UploadProcess, AnImageThatFailsToLoadShowsItsMessageAndSendsNothing) {
  const std::string hex = work / "261212d_mirval_v80.hex";
  WriteFileText(hex, ":02000000AABB99\r\n:10001000AD4877A31DD040ADEA40209E320D7104FF\r\n:00000001FF\r\n");
  const std::string program = UpdaterWithImage(*target, work, hex);
  const int master = BarePort();

  UpdaterSession updater(x, *target, work, program);
  updater.PressUpload();
  EXPECT_EQ(updater.DismissErrorBox(), "Checksum error (line:2) !");
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  fcntl(master, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_LE(read(master, &byte, 1), 0) << "a byte reached the unit";
  EXPECT_EQ(updater.Close(), 0);
  close(master);
}

TEST_P(UploadProcess, APortHeldByAnotherUpdaterShowsTheOpenErrorUntilItIsFree) {
  // Windows opens a COM port for one program at a time; Wine does not hold
  // a second process back, so there is nothing of ours to see under it.
  if (target->IsWine()) GTEST_SKIP() << "Wine opens a held COM port a second time";
  const int master = BarePort();  // no unit answers: the first dialog waits
  UpdaterSession first(x, *target, work, target->Updater());
  first.PressUpload();
  const std::string dialog = first.WaitForWindow("^Upload \\(waiting for connection\\)$", 20s);
  ASSERT_FALSE(dialog.empty()) << first.Stderr();

  TempDir otherWork;
  UpdaterSession second(x, *target, otherWork, target->Updater());
  second.PressUpload();
  EXPECT_EQ(second.DismissErrorBox(), "Port COM1 can't be open !");
  EXPECT_TRUE(second.NoUploadDialog());

  // Released, the same port opens on the next press.
  EXPECT_TRUE(first.KeyUntilGone(dialog, "Escape"));
  second.PressUpload();
  const std::string secondDialog = second.WaitForWindow("^Upload \\(waiting for connection\\)$", 20s);
  ASSERT_FALSE(secondDialog.empty()) << second.Stderr();
  EXPECT_TRUE(second.KeyUntilGone(secondDialog, "Escape"));
  EXPECT_EQ(second.Close(), 0);
  EXPECT_EQ(first.Close(), 0);
  close(master);
}

TEST_P(UploadProcess, APortTypedBeyondTheListUploadsThroughItAndIsSaved) {
  UnitSim unit(*target, 27, work, "unit", {"--expect-hex", kFirmware, "--timeout", "120"});
  WriteFileText(target->SettingsFile(), "[BOOTLOADER]\r\nLeft=100\r\nTop=100\r\nComPort=3\r\n");
  UpdaterSession updater(x, *target, work, target->Updater());
  updater.TypeComPort("com27");
  updater.PressUpload(&unit);  // the run may be over before its dialog is seen
  EXPECT_EQ(unit.Wait(90s), 0) << unit.Result() << "\n" << updater.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  EXPECT_EQ(updater.Close(), 0);
  EXPECT_EQ(SettingsValue(target->SettingsFile(), "ComPort"), "27");
}

INSTANTIATE_TEST_SUITE_P(Builds, UploadProcess, ::testing::ValuesIn(kBuilds), BuildCaseName);

// At 144 DPI (Wine reads LogPixels when a program starts) both windows are
// laid out 1.5 times as large: the dialog drops 90 pixels below the main
// window's top instead of 60.
TEST(WineDpi, BothWindowsScaleAt144Dpi) {
  SKIP_UNLESS_AVAILABLE(Build::kWine);
  XvfbServer x;
  TempDir work;
  Target target(Build::kWine, x);
  struct LogPixels {
    const Target& target;
    explicit LogPixels(const Target& t) : target(t) {
      target.RunWine("reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d 144 /f");
    }
    ~LogPixels() { target.RunWine("reg delete 'HKCU\\Control Panel\\Desktop' /v LogPixels /f"); }
  } dpi(target);
  UnitSim unit(target, 1, work, "unit", {"--expect-hex", kFirmware, "--variant", "Z", "--timeout", "60"});
  UpdaterSession updater(x, target, work, target.Updater());
  const std::string window = updater.MainWindow();
  ASSERT_FALSE(window.empty()) << updater.Stderr();
  // The outer width: 411 client pixels times 1.5 and the frame.
  const std::string width = x.XdoTool("getwindowgeometry --shell " + window + " | sed -n 's/^WIDTH=//p'");
  EXPECT_GE(std::stoi("0" + width), 617);
  EXPECT_LE(std::stoi("0" + width), 640);
  // The Upload button has the keyboard focus.
  x.XdoTool("windowfocus --sync " + window + " key space");
  const std::string dialog = updater.WaitForWindow("^Upload \\(waiting for connection\\)$", 20s);
  ASSERT_FALSE(dialog.empty()) << updater.Stderr();
  EXPECT_EQ(updater.Position(dialog).second - updater.Position(window).second, 90);
  EXPECT_TRUE(updater.KeyUntilGone(dialog, "Escape"));
  EXPECT_EQ(updater.Close(), 0);
}

// On Linux a port that another program holds locked is refused too.
TEST(UploadProcessLinux, APortLockedByAnotherProgramShowsTheOpenErrorAndNoDialog) {
  XvfbServer x;
  TempDir work;
  Target target(Build::kLinux, x);
  int master = -1, slave = -1;
  char path[256];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  target.MapPort(1, path);
  // Not inherited by the updater: the lock must be this test's alone.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  ASSERT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);

  UpdaterSession updater(x, target, work, target.Updater());
  updater.PressUpload();
  EXPECT_EQ(updater.DismissErrorBox(), "Port COM1 can't be open !");
  EXPECT_TRUE(updater.NoUploadDialog());

  // Released, the same port opens on the next press: the dialog waits for the unit.
  close(slave);
  updater.PressUpload();
  const std::string dialog = updater.WaitForWindow("^Upload \\(waiting for connection\\)$", 10s);
  ASSERT_FALSE(dialog.empty()) << updater.Stderr();
  EXPECT_TRUE(updater.KeyUntilGone(dialog, "Escape"));
  EXPECT_EQ(updater.Close(), 0);
  close(master);
}

}  // namespace
