// Whole uploads through the real updater: the user's clicks come from xdotool,
// the unit is unitsim behind COM1, and unitsim verifies what it programmed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/UpdaterSession.h"

namespace {

using namespace std::chrono_literals;

const std::string kFirmware = MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex";

class UploadProcess : public ::testing::Test {
 protected:
  // unitsim expecting the demo firmware, as COM1.
  std::unique_ptr<UnitSim> StartUnit(const std::string& name, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--expect-hex", kFirmware, "--timeout", "120"});
    auto unit = std::make_unique<UnitSim>(work, name, options);
    config.WriteDeviceMap("COM1 = " + unit->Slave() + "\n");
    return unit;
  }

  XvfbServer x;
  ConfigHome config;
  TempDir work;
};

TEST_F(UploadProcess, AWholeUploadIsVerifiedByTheUnitAndTheDialogCloses) {
  auto unit = StartUnit("unit");
  UpdaterSession updater(x, config, work, MIRVAL_UPDATE);
  updater.PressUpload(unit.get());
  EXPECT_FALSE(updater.WaitForWindow("^Upload \\(", 10s).empty());
  EXPECT_EQ(unit->Wait(60s), 0) << unit->Result();
  EXPECT_NE(unit->Result().find("RESULT ok blocks=256"), std::string::npos) << unit->Result();
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  EXPECT_EQ(updater.Close(), 0);
}

TEST_F(UploadProcess, CancelDuringProgrammingThenASecondPressRunsAWholeNewUpload) {
  // A paced unit, so that programming lasts long enough to be cancelled.
  auto first = StartUnit("first", {"--pace", "--erase-ms", "200"});
  UpdaterSession updater(x, config, work, MIRVAL_UPDATE);
  updater.PressUpload();
  const std::string dialog = updater.WaitForWindow("^Upload \\(programming", 20s);
  ASSERT_FALSE(dialog.empty());
  x.XdoTool("windowfocus --sync " + dialog + " key Escape");
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  // Nothing more reaches the unit: it never sees the end of the image.
  EXPECT_FALSE(first->Wait(2s).has_value()) << first->Result();
  first->Stop();

  // The unit is switched off and on: a fresh unit on the same COM name.
  auto second = StartUnit("second");
  updater.PressUpload(second.get());
  EXPECT_EQ(second->Wait(60s), 0) << second->Result();
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  EXPECT_EQ(updater.Close(), 0);
}

TEST_F(UploadProcess, RejectsAndAPowerCycleStillEndVerified) {
  auto unit = StartUnit("unit", {"--reject-every", "7", "--power-cycle-after", "40", "--page-size", "128"});
  UpdaterSession updater(x, config, work, MIRVAL_UPDATE);
  updater.PressUpload(unit.get());
  EXPECT_EQ(unit->Wait(60s), 0) << unit->Result();
  const std::string result = unit->Result();
  EXPECT_NE(result.find("restarts=1"), std::string::npos) << result;
  EXPECT_EQ(result.find("rejects=0"), std::string::npos) << result;
  EXPECT_EQ(updater.Close(), 0);
}

TEST_F(UploadProcess, AnImageThatFailsToLoadShowsItsMessageAndSendsNothing) {
  const std::string hex = work / "261212d_mirval_v80.hex";
  WriteFileText(hex, ":02000000AABB99\r\n:10001000AD4877A31DD040ADEA40209E320D7104FF\r\n:00000001FF\r\n");
  const std::string program = UpdaterWithImage(work, hex);
  // A bare pseudo-terminal as the unit: whatever the host writes stays readable.
  int master = -1, slave = -1;
  char path[256];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  close(slave);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  config.WriteDeviceMap(std::string("COM1 = ") + path + "\n");

  UpdaterSession updater(x, config, work, program);
  updater.PressUpload();
  EXPECT_EQ(updater.DismissErrorBox(), "Checksum error (line:2) !");
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  fcntl(master, F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_LE(read(master, &byte, 1), 0) << "a byte reached the unit";
  EXPECT_EQ(updater.Close(), 0);
  close(master);
}

TEST_F(UploadProcess, APortHeldByAnotherProgramShowsTheOpenErrorAndNoDialog) {
  int master = -1, slave = -1;
  char path[256];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  config.WriteDeviceMap(std::string("COM1 = ") + path + "\n");
  // Not inherited by the updater: the lock must be this test's alone.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  ASSERT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);  // another program holds the port

  UpdaterSession updater(x, config, work, MIRVAL_UPDATE);
  updater.PressUpload();
  EXPECT_EQ(updater.DismissErrorBox(), "Port COM1 can't be open !");
  EXPECT_TRUE(updater.NoUploadDialog());

  // Released, the same port opens on the next press: the dialog waits for the unit.
  close(slave);
  updater.PressUpload();
  const std::string dialog = updater.WaitForWindow("^Upload \\(waiting for connection\\)$", 10s);
  ASSERT_FALSE(dialog.empty()) << updater.Stderr();
  x.XdoTool("windowfocus --sync " + dialog + " key Escape");
  EXPECT_TRUE(WaitUntil([&] { return updater.NoUploadDialog(); }, 10s));
  EXPECT_EQ(updater.Close(), 0);
  close(master);
}

}  // namespace
