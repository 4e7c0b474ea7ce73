// The private-profile calls with a bare file name: the file lives in the
// Windows directory, as the settings file does.
#include <windows.h>
// <windows.h> maps this name to WriteProfileStringA; here it is ours.
#undef WriteProfileString

#include <gtest/gtest.h>

#include <string>

#include "platform/Profile.h"
#include "tests/support/TempDir.h"

namespace {

class WindowsProfileTest : public ::testing::Test {
 protected:
  void TearDown() override { DeleteFileA(ProfilePath(name_).c_str()); }
  const std::string name_ = "mirval test " + std::to_string(GetCurrentProcessId()) + ".ini";
};

}  // namespace

TEST_F(WindowsProfileTest, BareNameLandsInTheWindowsDirectory) {
  char directory[MAX_PATH] = {};
  GetWindowsDirectoryA(directory, sizeof directory);
  EXPECT_EQ(ProfilePath(name_), std::string(directory) + "\\" + name_);

  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "Left", "-12"));
  const std::string text = ReadFileText(ProfilePath(name_));
  EXPECT_NE(text.find("[BOOTLOADER]"), std::string::npos) << text;
  EXPECT_NE(text.find("Left=-12"), std::string::npos) << text;
}

TEST_F(WindowsProfileTest, ReadsBackWhatWasWrittenAndTellsMissingFromEmpty) {
  EXPECT_FALSE(ReadProfileString(name_, "BOOTLOADER", "Left").has_value()) << "no file yet";

  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "Left", "120"));
  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "Top", ""));
  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "ComPort", "3"));
  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "Left", "0x10"));  // replaces

  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Left"), "0x10");
  EXPECT_EQ(ReadProfileString(name_, "bootloader", "comport"), "3");
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Top"), "");
  EXPECT_FALSE(ReadProfileString(name_, "BOOTLOADER", "Width").has_value());
  EXPECT_FALSE(ReadProfileString(name_, "OTHER", "Left").has_value());
}

TEST_F(WindowsProfileTest, LongValuesAreReadWhole) {
  const std::string value(1000, '7');
  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "Left", value));
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Left"), value);
}
