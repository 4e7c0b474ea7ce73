/*
 * Checks how COM port numbers become Linux device paths. ParseDeviceMap reads "name = path" lines
 * from a stream into a map, and ComPortDevice looks a port up in the map file at DeviceMapPath,
 * falling back to fixed device ranges. Each ComPortDevice test first builds a TempConfigHome, so
 * the map file sits in a temporary configuration directory and the test controls whether it exists
 * and what it holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/linux/DeviceMap.h"
#include "tests/support/TempDir.h"

namespace {

// The test helper class shares its name with the function under test.
using TempConfigHome = class ConfigHome;

TEST(ParseDeviceMap, ReadsEntriesAndSkipsCommentsAndMalformedLines) {
  // The expected map shows the rules: names are upper-cased; spaces around '=', a trailing '#'
  // comment and a '\r' are dropped; spaces inside a path are kept; lines without a name, a path or
  // an '=' are skipped; a later duplicate name (com7 after COM7) overwrites the earlier one; and
  // names need not have the COMn form.
  std::istringstream in(
      "# serial adapters on this desk\n"
      "\n"
      "com3 = /dev/pts/5   # bench cable\n"
      "  COM10=/dev/ttyUSB9\r\n"
      "Com4 = /dev/serial/by-id/usb-My Adapter-if00\n"
      "just some words\n"
      "= /dev/nameless\n"
      "COM5 =\n"
      "# COM6 = /dev/commented\n"
      "COM7 = /dev/first\n"
      "com7 = /dev/second\n"
      "C: = /tmp/drive-c");
  const std::map<std::string, std::string> expected{
      {"COM3", "/dev/pts/5"},
      {"COM10", "/dev/ttyUSB9"},
      {"COM4", "/dev/serial/by-id/usb-My Adapter-if00"},
      {"COM7", "/dev/second"},
      {"C:", "/tmp/drive-c"},
  };
  EXPECT_EQ(ParseDeviceMap(in), expected);
}

TEST(ParseDeviceMap, EmptyInputMapsNothing) {
  std::istringstream in("");
  EXPECT_TRUE(ParseDeviceMap(in).empty());
}

struct DefaultCase {
  int port;
  std::optional<std::string> device;
};

TEST(ComPortDevice, DefaultsWithoutAMapFile) {
  const TempConfigHome home;  // an empty configuration directory: no map file
  // Default ranges traced from the cases: COM1 to COM4 give ttyS0 to ttyS3, COM5 to COM12 give
  // ttyUSB0 to ttyUSB7 (COM12 is ttyUSB 12-5=7), and COM13 to COM20 give ttyACM0 to ttyACM7; zero,
  // negative and higher ports have none.
  const DefaultCase cases[] = {
      {1, "/dev/ttyS0"},     {4, "/dev/ttyS3"},     {5, "/dev/ttyUSB0"},
      {12, "/dev/ttyUSB7"},  {13, "/dev/ttyACM0"},  {20, "/dev/ttyACM7"},
      {0, std::nullopt},     {21, std::nullopt},    {-1, std::nullopt},
      {100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ComPortDevice(c.port), c.device) << "COM" << c.port;
}

TEST(ComPortDevice, MapEntryWinsOverTheDefaultAndAddsPorts) {
  const TempConfigHome home;
  home.WriteDeviceMap(
      "com5 = /dev/custom-usb\n"
      "# COM6 = /dev/not-this\n"
      "COM21 = /dev/extra\n"
      "COM0 = /dev/zeroth\n");
  // COM6 keeps its default ttyUSB1 because its map line is commented out, COM21 and COM0 exist
  // only through the map, and COM22 has neither a map entry nor a default.
  const DefaultCase cases[] = {
      {5, "/dev/custom-usb"}, {6, "/dev/ttyUSB1"}, {21, "/dev/extra"},
      {0, "/dev/zeroth"},     {1, "/dev/ttyS0"},   {22, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ComPortDevice(c.port), c.device) << "COM" << c.port;
}

TEST(ComPortDevice, ReadsTheMapFileAtEachCall) {
  const TempConfigHome home;
  home.WriteDeviceMap("COM2 = /dev/before\n");
  EXPECT_EQ(ComPortDevice(2), "/dev/before");
  // Rewriting the file between two lookups changes the answer, so no earlier result is cached.
  home.WriteDeviceMap("COM2 = /dev/after\n");
  EXPECT_EQ(ComPortDevice(2), "/dev/after");
}

TEST(ComPortDevice, AMapThatIsNoRegularFileMapsNothing) {
  const TempConfigHome home;
  home.WriteDeviceMap("COM2 = /dev/mapped\n");
  const std::string map = DeviceMapPath();
  std::filesystem::remove(map);
  // A FIFO that nobody writes to must not block the lookup.
  ASSERT_EQ(mkfifo(map.c_str(), 0600), 0);
  // With a FIFO in place of the map, the lookup returns COM2's default rather than blocking or
  // using the deleted mapping.
  EXPECT_EQ(ComPortDevice(2), "/dev/ttyS1");
  std::filesystem::remove(map);
  std::filesystem::create_directory(map);
  // A directory at the map's path is likewise ignored.
  EXPECT_EQ(ComPortDevice(2), "/dev/ttyS1");
}

TEST(DeviceMapPath, FollowsXdgConfigHomeElseHomeConfig) {
  const TempConfigHome home;  // restores XDG_CONFIG_HOME when it goes
  EXPECT_EQ(DeviceMapPath(), home.Path().string() + "/MIRVAL update/devices.conf");

  const char* userHome = std::getenv("HOME");
  const std::string fallback = std::string(userHome ? userHome : "") + "/.config";
  // An empty XDG_CONFIG_HOME counts as unset, so both this case and the unset one fall back to
  // HOME plus "/.config".
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(ConfigHome(), fallback);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigHome(), fallback);
  EXPECT_EQ(DeviceMapPath(), fallback + "/MIRVAL update/devices.conf");
}

}  // namespace
