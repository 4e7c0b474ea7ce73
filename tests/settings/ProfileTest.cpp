/*
 * Tests the settings-file layer: ParseProfileInt turns text into an int32 or hands back the
 * default, ReadProfileString finds a value by section and key, and WriteProfileString rewrites one
 * entry while keeping every other byte of the file. Each test gets its own settings location from
 * ConfigHome, and the file is reached both through kFile and directly through home.SettingsFile().
 * Writes that must fail are made to fail by the kind of file, a directory that cannot be created,
 * or a file-size limit, rather than by permission bits. They must also leave the old file as it
 * was.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "app/Settings.h"
#include "platform/Profile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The name passed to the profile functions; they resolve it to home.SettingsFile().
constexpr char kFile[] = "MIRVAL update.ini";

// ---- integers as the settings file holds them ------------------------------

struct IntCase {
  const char* text;
  int32_t expected;  // kDef: the default comes back
};
// No valid case below parses to -7, so a returned default cannot pass for a parsed value.
constexpr int32_t kDef = -7;

// Blanks, tabs and CR around the number are dropped. A sign is taken only on decimals. Hex needs a
// 0x or 0X prefix with no sign, and it must also fit in int32 rather than wrap, so 0x80000000 is
// out of range. For example, 0xAbC = 10*256 + 11*16 + 12 = 2748.
const IntCase kIntCases[] = {
    {"0", 0}, {"42", 42}, {"+42", 42}, {"-42", -42}, {"007", 7}, {"-0", 0},
    {" 12 ", 12}, {"\t-3\r", -3},
    {"2147483647", std::numeric_limits<int32_t>::max()},
    {"-2147483648", std::numeric_limits<int32_t>::min()},
    {"0x10", 16}, {"0X1f", 31}, {"0xAbC", 2748}, {"0x0000000010", 16},
    {"0x7FFFFFFF", std::numeric_limits<int32_t>::max()},
    // Out of range.
    {"2147483648", kDef}, {"-2147483649", kDef}, {"99999999999999999999", kDef},
    {"0x80000000", kDef}, {"0xFFFFFFFF", kDef},
    // Not an integer.
    {"abc", kDef}, {"", kDef}, {"   ", kDef}, {"+", kDef}, {"-", kDef}, {"12abc", kDef},
    {"1 2", kDef}, {"1.5", kDef}, {"+-1", kDef}, {"0x", kDef}, {"0x1g", kDef},
    {"-0x10", kDef}, {"0x 10", kDef}, {"x10", kDef}, {"0b101", kDef},
};

TEST(ParseProfileIntTest, DecimalOrHexElseDefault) {
  // The text is quoted in the failure message so that blanks and empty strings show.
  for (const IntCase& c : kIntCases)
    EXPECT_EQ(ParseProfileInt(c.text, kDef), c.expected) << '"' << c.text << '"';
}

// ---- reading ----------------------------------------------------------------

TEST(ReadProfileStringTest, MissingFileSectionOrKeyGivesNothing) {
  ConfigHome home;
  // A missing value tests false; this is unlike a present empty value, which compares equal to "".
  EXPECT_FALSE(ReadProfileString(kFile, "BOOTLOADER", "Left"));
  EXPECT_FALSE(fs::exists(home.SettingsFile())) << "reading must not create the file";

  // The first Left comes before any header and the second sits in OTHER, so neither is found under
  // BOOTLOADER: a lookup sees only entries of its own section.
  WriteFileText(home.SettingsFile(), "Left=1\n[OTHER]\nLeft=2\n[BOOTLOADER]\nTop=3\n");
  EXPECT_FALSE(ReadProfileString(kFile, "BOOTLOADER", "Left"));
  EXPECT_FALSE(ReadProfileString(kFile, "MISSING", "Top"));
  EXPECT_EQ(ReadProfileString(kFile, "BOOTLOADER", "Top"), "3");
}

TEST(ReadProfileStringTest, NamesMatchIgnoringCaseAndBlanksAreTrimmed) {
  ConfigHome home;
  // CRLF endings, a ';' comment line, blanks inside and around the brackets, and the same key
  // twice in different case.
  WriteFileText(home.SettingsFile(),
                "; Left=0 in a comment\r\n"
                "  [ bootloader ]  \r\n"
                "  LEFT  =  0x10  \r\n"
                "Name = two words \r\n"
                "Empty=\r\n"
                "top=1\r\n"
                "Top=2\r\n");
  // The value comes back as text, with hex unconverted and the blanks around '=' trimmed.
  EXPECT_EQ(ReadProfileString(kFile, "BOOTLOADER", "Left"), "0x10");
  // Only outer blanks are trimmed; the space between the words stays.
  EXPECT_EQ(ReadProfileString(kFile, "Bootloader", "name"), "two words");
  EXPECT_EQ(ReadProfileString(kFile, "BOOTLOADER", "Empty"), "");
  // Keys match regardless of case, so "top" is the first match for "Top".
  EXPECT_EQ(ReadProfileString(kFile, "BOOTLOADER", "Top"), "1") << "the first entry counts";
}

TEST(ReadProfileStringTest, OnePairOfMatchingQuotesIsTakenOff) {
  struct Case {
    const char* line;
    const char* value;
  };
  // Quotes come off only when the first and last characters are the same quote and there are at
  // least two of them. Mismatched, lone, inner or unclosed quotes stay, and of doubled quotes only
  // the outer pair goes.
  const Case cases[] = {
      {"Left=\"100\"", "100"},     {"Left = '100' ", "100"},   {"Left=\"\"", ""},
      {"Left=\"two words\"", "two words"},                   {"Left=\"\"100\"\"", "\"100\""},
      {"Left=\"100'", "\"100'"},  {"Left=\"100", "\"100"},    {"Left=100\"", "100\""},
      {"Left=\"", "\""},          {"Left=1\"0\"0", "1\"0\"0"},
  };
  // One home serves every case. Each case overwrites the file, which works because every read
  // opens the file again.
  ConfigHome home;
  for (const Case& c : cases) {
    WriteFileText(home.SettingsFile(), std::string("[BOOTLOADER]\n") + c.line + "\n");
    EXPECT_EQ(ReadProfileString(kFile, "BOOTLOADER", "Left"), c.value) << c.line;
  }
  // The settings read a quoted number as the number.
  WriteFileText(home.SettingsFile(), "[BOOTLOADER]\nLeft=\"100\"\nTop='-20'\n");
  // ReadInteger sees the value after its quotes are removed, so '-20' gives -20.
  Settings settings(kFile);
  EXPECT_EQ(settings.ReadInteger("BOOTLOADER", "Left", 0), 100);
  EXPECT_EQ(settings.ReadInteger("BOOTLOADER", "Top", 0), -20);
}

// A FIFO in place of the settings file must neither block the program (nobody
// writes to it) nor be replaced by a regular file.
TEST(ProfileFileTest, AFifoInPlaceOfTheFileReadsAsMissingAndRefusesWrites) {
  ConfigHome home;
  // ASSERT, since without the FIFO the checks below prove nothing.
  ASSERT_EQ(mkfifo(home.SettingsFile().c_str(), 0600), 0);
  EXPECT_FALSE(ReadProfileString(kFile, "BOOTLOADER", "Left"));
  EXPECT_FALSE(WriteProfileString(kFile, "BOOTLOADER", "Left", "1"));
  // The path is still a FIFO after the refused write, so no regular file was put in its place.
  EXPECT_TRUE(fs::is_fifo(home.SettingsFile()));
}

TEST(ReadProfileStringTest, ReadsTheFileAnewEachTime) {
  ConfigHome home;
  // Settings holds nothing between reads: a change made behind it shows at once, and after removal
  // the default 0 returns.
  Settings settings(kFile);
  ASSERT_TRUE(settings.WriteInteger("BOOTLOADER", "Left", 5));
  EXPECT_EQ(settings.ReadInteger("BOOTLOADER", "Left", 0), 5);
  WriteFileText(home.SettingsFile(), "[BOOTLOADER]\nLeft=6\n");
  EXPECT_EQ(settings.ReadInteger("BOOTLOADER", "Left", 0), 6);
  fs::remove(home.SettingsFile());
  EXPECT_EQ(settings.ReadInteger("BOOTLOADER", "Left", 0), 0);
}

// ---- writing ----------------------------------------------------------------

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* key;
  const char* value;
  // The whole file as it must read, byte for byte, after the write.
  const char* after;
};

// A replaced entry keeps its key's spelling and the blanks before the value. Anything after the
// old value, such as "; old", is dropped. A new key goes after the section's last entry, before
// any blank line. A file without a final newline gets one before a new section. CRLF files get
// CRLF lines.
const WriteCase kWriteCases[] = {
    {"CreatesFile", nullptr, "Left", "5", "[BOOTLOADER]\nLeft=5\n"},
    {"ReplacesInPlaceKeepingEverythingElse",
     "; settings\n\n[Other]\nLeft=1\n\n[BOOTLOADER]\nTop = 2  \nleft = 3 ; old\nComPort=4\n\n[Tail]\nx=y\n",
     "Left", "-9",
     "; settings\n\n[Other]\nLeft=1\n\n[BOOTLOADER]\nTop = 2  \nleft = -9\nComPort=4\n\n[Tail]\nx=y\n"},
    {"AppendsAfterSectionsLastEntry", "[BOOTLOADER]\nLeft=1\n\n; next\n[Other]\nk=v\n", "Top", "4",
     "[BOOTLOADER]\nLeft=1\nTop=4\n\n; next\n[Other]\nk=v\n"},
    {"AppendsAfterHeaderOfEmptySection", "[BOOTLOADER]\n\n[Other]\nTop=1\n", "Top", "4",
     "[BOOTLOADER]\nTop=4\n\n[Other]\nTop=1\n"},
    {"AppendsSection", "[Other]\nk=v", "ComPort", "1", "[Other]\nk=v\n[BOOTLOADER]\nComPort=1\n"},
    {"FillsEmptyValue", "[BOOTLOADER]\nLeft=\nTop=2\n", "Left", "7", "[BOOTLOADER]\nLeft=7\nTop=2\n"},
    {"SectionNameInOtherCase", "[bootloader]\nLEFT=1\n", "Left", "2", "[bootloader]\nLEFT=2\n"},
    {"KeepsCrLf", "[BOOTLOADER]\r\nLeft=1\r\n", "Top", "2", "[BOOTLOADER]\r\nLeft=1\r\nTop=2\r\n"},
    {"ReplacesWithCrLf", "[BOOTLOADER]\r\nLeft=1\r\n", "Left", "12", "[BOOTLOADER]\r\nLeft=12\r\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteProfileStringTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteProfileStringTest, KeepsEveryOtherLine) {
  const WriteCase& c = GetParam();
  ConfigHome home;
  if (c.before) WriteFileText(home.SettingsFile(), c.before);
  ASSERT_TRUE(WriteProfileString(kFile, "BOOTLOADER", c.key, c.value));
  EXPECT_EQ(ReadFileText(home.SettingsFile()), c.after);
  // The written value must also read back through the same functions.
  EXPECT_EQ(ReadProfileString(kFile, "BOOTLOADER", c.key), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteProfileStringTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteProfileStringTest, CreatesMissingConfigDirectory) {
  ConfigHome home;
  // Two directory levels that do not exist yet.
  const fs::path dir = home.Path() / "not" / "yet";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // The profile path follows XDG_CONFIG_HOME.
  EXPECT_EQ(ProfilePath(kFile), (dir / kFile).string());
  ASSERT_TRUE(WriteProfileString(kFile, "BOOTLOADER", "Top", "3"));
  EXPECT_EQ(ReadFileText(dir / kFile), "[BOOTLOADER]\nTop=3\n");
}

TEST(WriteProfileStringTest, KeepsFileModeAndSymbolicLink) {
  ConfigHome home;
  const fs::path real = home.Path() / "real.ini";
  WriteFileText(real, "[BOOTLOADER]\nLeft=1\n");
  // Mode 0640, so that a change to the default mode would show.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, home.SettingsFile());

  ASSERT_TRUE(WriteProfileString(kFile, "BOOTLOADER", "Left", "2"));
  // The write goes through the link: the link remains, and the target gets the new text with its
  // mode unchanged.
  EXPECT_TRUE(fs::is_symlink(home.SettingsFile()));
  EXPECT_EQ(ReadFileText(real), "[BOOTLOADER]\nLeft=2\n");
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- writes that fail ---------------------------------------------------------
// These must not rely on permission bits: the tests may run as root.

TEST(WriteProfileStringTest, FailsWhenTheFileIsADirectory) {
  ConfigHome home;
  // A directory at the settings path; its content must survive the failed write.
  fs::create_directory(home.SettingsFile());
  WriteFileText(home.SettingsFile() / "inside", "keep");
  EXPECT_FALSE(WriteProfileString(kFile, "BOOTLOADER", "Left", "1"));
  EXPECT_FALSE(ReadProfileString(kFile, "BOOTLOADER", "Left"));
  EXPECT_EQ(ReadFileText(home.SettingsFile() / "inside"), "keep");
}

TEST(WriteProfileStringTest, FailsWhenTheDirectoryCannotBeMade) {
  ConfigHome home;
  const fs::path plain = home.Path() / "plain";
  WriteFileText(plain, "keep");
  // The config directory would have to be made under a regular file, which cannot be done.
  setenv("XDG_CONFIG_HOME", (plain / "config").c_str(), 1);
  EXPECT_FALSE(WriteProfileString(kFile, "BOOTLOADER", "Left", "1"));
  EXPECT_EQ(ReadFileText(plain), "keep");
}

// Lowers the largest file size this process may write, so that a write fails
// part-way, and puts the limit back afterwards.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered, and the hard limit stays, so the destructor can raise it back.
  // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead of
  // ending the test process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  // What std::signal returned, put back in the destructor.
  void (*oldHandler_)(int) = nullptr;
};

TEST(WriteProfileStringTest, FailedWriteLeavesOldContentAndNoTemporaryFile) {
  ConfigHome home;
  const std::string old = "; keep me\n[BOOTLOADER]\nLeft=1\nTop=2\nComPort=3\n";
  // 46 bytes; the rewrite with Left=100 would be 48, far over the 8-byte limit.
  WriteFileText(home.SettingsFile(), old);
  {
    // The block ends the limit before the file is read and the directory listed.
    FileSizeLimit limit(8);
    EXPECT_FALSE(WriteProfileString(kFile, "BOOTLOADER", "Left", "100"));
  }
  EXPECT_EQ(ReadFileText(home.SettingsFile()), old);
  // Every entry in the directory must be the settings file itself, so no partial or temporary file
  // remains.
  for (const auto& entry : fs::directory_iterator(home.Path()))
    EXPECT_EQ(entry.path(), home.SettingsFile()) << "left behind: " << entry.path();
}

}  // namespace
