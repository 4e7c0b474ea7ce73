// The private-profile calls with a bare file name: the file lives in the
// user's application-data folder; one of the same name in the Windows
// directory (where earlier versions kept it) is read, and copied by the first
// write, only while the user's own file does not exist.
#include <windows.h>
// <windows.h> maps this name to WriteProfileStringA; here it is ours.
#undef WriteProfileString

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Profile.h"
#include "tests/support/TempDir.h"

namespace {

std::string WindowsDirectoryFile(const std::string& name) {
  char directory[MAX_PATH] = {};
  GetWindowsDirectoryA(directory, sizeof directory);
  return std::string(directory) + "\\" + name;
}

class WindowsProfileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DeleteFileA(ProfilePath(name_).c_str());
    RemoveDirectoryA(ProfilePath(name_).c_str());
    DeleteFileA(old_.c_str());
  }
  const std::string name_ = "mirval test " + std::to_string(GetCurrentProcessId()) + ".ini";
  const std::string old_ = WindowsDirectoryFile(name_);
};

}  // namespace

TEST_F(WindowsProfileTest, BareNameLandsInTheUsersApplicationDataFolder) {
  // The folder as the environment names it, apart from the call the code uses.
  const char* appData = std::getenv("APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(ProfilePath(name_), std::string(appData) + "\\" + name_);

  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "Left", "-12"));
  const std::string text = ReadFileText(ProfilePath(name_));
  EXPECT_NE(text.find("[BOOTLOADER]"), std::string::npos) << text;
  EXPECT_NE(text.find("Left=-12"), std::string::npos) << text;
  EXPECT_EQ(GetFileAttributesA(old_.c_str()), INVALID_FILE_ATTRIBUTES)
      << "nothing is written to the Windows directory";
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

TEST_F(WindowsProfileTest, TheWindowsDirectoryFileCarriesOverOnce) {
  WriteFileText(old_, "[BOOTLOADER]\r\nLeft=150\r\nComPort=12\r\n[OTHER]\r\nKept=yes\r\n");

  // Read while the user's own file does not exist yet.
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Left"), "150");
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "ComPort"), "12");
  EXPECT_EQ(GetFileAttributesA(ProfilePath(name_).c_str()), INVALID_FILE_ATTRIBUTES)
      << "reading creates nothing";

  // The first write starts the user's file from the old one, whole.
  ASSERT_TRUE(WriteProfileString(name_, "BOOTLOADER", "ComPort", "4"));
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "ComPort"), "4");
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Left"), "150");
  EXPECT_EQ(ReadProfileString(name_, "OTHER", "Kept"), "yes");
  // The old file is left as it was, and from now on it is not read.
  EXPECT_NE(ReadFileText(old_).find("ComPort=12"), std::string::npos);
  WriteFileText(old_, "[BOOTLOADER]\r\nLeft=1\r\nTop=2\r\n");
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Left"), "150");
  EXPECT_FALSE(ReadProfileString(name_, "BOOTLOADER", "Top").has_value());
}

TEST_F(WindowsProfileTest, TheUsersOwnFileWinsOverTheOldOne) {
  WriteFileText(old_, "[BOOTLOADER]\r\nLeft=150\r\n");
  WriteFileText(ProfilePath(name_), "[BOOTLOADER]\r\nTop=7\r\n");
  EXPECT_FALSE(ReadProfileString(name_, "BOOTLOADER", "Left").has_value());
  EXPECT_EQ(ReadProfileString(name_, "BOOTLOADER", "Top"), "7");
}

TEST_F(WindowsProfileTest, AFileThatCannotBeWrittenFailsAndTheOldOneIsNotTaken) {
  WriteFileText(old_, "[BOOTLOADER]\r\nLeft=150\r\n");
  // A folder in the way of the user's file: nothing can be written there.
  ASSERT_TRUE(CreateDirectoryA(ProfilePath(name_).c_str(), nullptr));
  EXPECT_FALSE(WriteProfileString(name_, "BOOTLOADER", "Left", "5"));
  EXPECT_EQ(ReadFileText(old_), "[BOOTLOADER]\r\nLeft=150\r\n");
}
