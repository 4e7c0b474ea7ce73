// Maker mode through the real updater: the template writer and the image
// packager, run as processes in a directory of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/Container.h"
#include "image/Packager.h"
#include "image/Scrambler.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The path is built by literal concatenation with the source directory macro.
const std::string kDemoHex = MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Resets the scrambler first and decodes length bytes from the payload start, as the embedder
// encodes them from a reset state.
std::string Descramble(const Bytes& exe, size_t header, size_t length) {
  std::string text;
  ResetScrambler();
  for (size_t k = 0; k < length; ++k)
    text += static_cast<char>(DecodeByte(exe[header + container::kPayloadOffset + k]));
  return text;
}

// The demo firmware cut after its first data lines, with an end record.
std::string ShortFirmware(size_t dataLines) {
  const std::string full = ReadFileText(kDemoHex);
  size_t end = 0;
  // The loop runs dataLines + 1 times, so the first dataLines + 1 lines are kept.
  // ShortFirmware(12) keeps 13 lines and then appends an end record ending in LF only.
  for (size_t line = 0; line <= dataLines; ++line) end = full.find('\n', end) + 1;
  return full.substr(0, end) + ":00000001FF\n";
}

class MakerMode : public ::testing::Test {
 protected:
  // One display server is shared by every test of the suite, started once before the first test.
  static void SetUpTestSuite() { display_ = std::make_unique<XvfbServer>(); }
  static void TearDownTestSuite() { display_.reset(); }

  // Maps C: to the drive directory and writes the marker file, so each test starts with maker mode
  // on.
  void SetUp() override {
    config.WriteDeviceMap("C: = " + drive.Path().string() + "\n");
    EnableMakerMode(true);
  }

  // Only this exact marker text is written to turn maker mode on. The test that follows shows that
  // near misses leave it off.
  void EnableMakerMode(bool on) const {
    if (on)
      WriteFileText(drive / "test_trazon.txt", "release KILN_STOKED\n");
    else
      fs::remove(drive / "test_trazon.txt");
  }

  // Files and directories in the working directory, hidden ones included.
  std::set<std::string> Listing() const {
    // Used to prove that a run leaves no stray or partial files in the working directory.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  ProcessOptions Options(const std::string& program, const std::vector<std::string>& args,
                         bool onDisplay) const {
    ProcessOptions options;
    options.args = {program};
    options.args.insert(options.args.end(), args.begin(), args.end());
    // Without a display the offscreen platform is used, so a quiet run needs no X server. With a
    // display, DISPLAY points at the shared server.
    options.env = {{"QT_QPA_PLATFORM", onDisplay ? "xcb" : "offscreen"},
                   {"XDG_RUNTIME_DIR", runtime.Path().string()}};
    if (onDisplay) options.env["DISPLAY"] = display_->Display();
    options.cwd = work.Path().string();
    // The log lives in its own directory, so it never shows up in Listing.
    options.stderrPath = logs / "stderr.txt";
    return options;
  }

  // Runs a maker-mode command that must succeed without any box.
  void RunQuietly(const std::vector<std::string>& args,
                  const std::string& program = MIRVAL_UPDATE) {
    ChildProcess maker(Options(program, args, false));
    // Streaming the log shows what went wrong. A clean exit alone is not enough: no error text may
    // be logged either.
    EXPECT_EQ(maker.Wait(60s), 0) << ReadFileText(logs / "stderr.txt");
    EXPECT_EQ(ReadFileText(logs / "stderr.txt").find("Error: "), std::string::npos)
        << ReadFileText(logs / "stderr.txt");
  }

  // Runs a maker-mode command that must stop with the given error box. While
  // the box is up and after it, the working directory must hold exactly the
  // given names.
  void RunExpectingError(const ProcessOptions& options, const std::string& message,
                         const std::set<std::string>& listing) {
    ChildProcess maker(options);
    const std::string expected = "Error: " + message + "\n";
    // Polls until the message is logged or the process has ended. Either way the assertion below
    // then decides.
    ASSERT_TRUE(WaitUntil(
        [&] {
          return !maker.Running() ||
                 ReadFileText(logs / "stderr.txt").find(expected) != std::string::npos;
        },
        60s));
    ASSERT_NE(ReadFileText(logs / "stderr.txt").find(expected), std::string::npos)
        << ReadFileText(logs / "stderr.txt");
    // The listing is checked while the process still waits on its box, so no output may exist even
    // before exit.
    EXPECT_EQ(Listing(), listing) << "while the box is up";

    // Only a window titled exactly "Error" that belongs to this process counts.
    const std::string box = display_->WaitForWindow("^Error$", 20s, maker.Pid());
    ASSERT_FALSE(box.empty()) << "no error box";
    // Focus and Return are sent again every 500 ms until the process ends, because a single key
    // press can arrive before the box takes input.
    WaitUntil(
        [&] {
          display_->XdoTool("windowfocus --sync " + box + " key Return");
          return !maker.Running();
        },
        20s, 500ms);
    EXPECT_EQ(maker.Wait(5s), 0) << "the box was dismissed and the process must end with 0";
    EXPECT_EQ(Listing(), listing) << "after the box";
    const std::string log = ReadFileText(logs / "stderr.txt");
    // If the first and last "Error: " are at the same index, only one error was shown.
    EXPECT_EQ(log.find("Error: "), log.rfind("Error: ")) << "one box only:\n" << log;
  }

  // Error runs on the updater go through the display, because the box needs a real window.
  void RunExpectingError(const std::vector<std::string>& args, const std::string& message,
                         const std::set<std::string>& listing,
                         const std::string& program = MIRVAL_UPDATE) {
    RunExpectingError(Options(program, args, true), message, listing);
  }

  // Starts a program on the display and waits for a window with that name.
  bool ShowsWindow(const std::string& program, const std::vector<std::string>& args,
                   const std::string& namePattern) {
    ChildProcess updater(Options(program, args, true));
    const std::string window = display_->WaitForWindow(namePattern, 30s, updater.Pid());
    // The program is killed with signal 9 whether or not the window appeared. Only the result of
    // the wait is returned.
    updater.Kill(9);
    updater.Wait(5s);
    return !window.empty();
  }

  static std::unique_ptr<XvfbServer> display_;
  ConfigHome config;
  TempDir drive;  // stands for drive C:
  TempDir work;   // the maker's current directory
  TempDir logs;
  TempDir runtime;
};

// The static member needs this out-of-class definition.
std::unique_ptr<XvfbServer> MakerMode::display_;

TEST_F(MakerMode, TemplateSwitchWritesTheEmptyContainerReplacingAnEarlierOne) {
  // A 200000-byte earlier free.hex must be replaced whole, not partly overwritten.
  WriteFileText(work / "free.hex", std::string(200000, 'z'));
  RunQuietly({"-n"});
  EXPECT_EQ(ReadBytes(work / "free.hex"), TemplateImage());
  EXPECT_EQ(Listing(), std::set<std::string>{"free.hex"});
}

TEST_F(MakerMode, WithoutTheKeywordTheCommandLineIsIgnoredAndTheWindowOpens) {
  const Bytes exe = ReadBytes(MIRVAL_UPDATE);
  const auto header = FindImageHeader(exe);
  ASSERT_TRUE(header);
  // Date code and variant are read from the updater's own image at header + 25 to 31. The window
  // title is built from them.
  const std::string date(exe.begin() + *header + 25, exe.begin() + *header + 31);
  const char variant = static_cast<char>(exe[*header + 31]);
  ASSERT_EQ(variant, 'A') << "the updater is built with the demo firmware";
  const std::string title = "^QORM6_update " + date + "  \\(A\\)$";

  // nullptr stands for no marker file. The string is a marker file whose text only comes close to
  // the keyword.
  const char* markers[] = {nullptr, "KILN_STOKEDX kiln_stoked KILN_STOKE"};
  for (const char* marker : markers) {
    SCOPED_TRACE(marker ? marker : "no marker file");
    EnableMakerMode(false);
    if (marker) WriteFileText(drive / "test_trazon.txt", marker);
    WriteFileText(work / "181114v_QORM6_v80_1.hex", ReadFileText(kDemoHex));
    // Both the template switch and a hex name must be ignored: the window opens and no output is
    // written, as the listing below checks.
    EXPECT_TRUE(ShowsWindow(MIRVAL_UPDATE, {"-n"}, title));
    EXPECT_TRUE(ShowsWindow(MIRVAL_UPDATE, {"181114v_QORM6_v80_1.hex"}, title));
    EXPECT_EQ(Listing(), std::set<std::string>{"181114v_QORM6_v80_1.hex"});
  }
}

TEST_F(MakerMode, AMarkerThatIsNoRegularFileLeavesMakerModeOff) {
  // A FIFO that nobody writes to must not hold up the start.
  EnableMakerMode(false);
  // A FIFO with no writer would block a plain open. The window must still appear.
  ASSERT_EQ(mkfifo((drive / "test_trazon.txt").c_str(), 0600), 0);
  EXPECT_TRUE(ShowsWindow(MIRVAL_UPDATE, {"-n"}, "^QORM6_update "));
  // No free.hex shows that the -n switch was not acted on.
  EXPECT_FALSE(fs::exists(work / "free.hex"));
}

TEST_F(MakerMode, PackingTheDemoFirmwareBuildsUpdatersNamedByVariant) {
  struct Case {
    const char* hexName;
    const char* output;
    char variant;
    const char* title;
  };
  const Case cases[] = {
      {"181114v_QORM6_v80_1.hex", "QORM6_race_update_181114v_v80_1.exe", '1',
       "^QORM6_race_update 181114  \\(1\\)$"},
      {"181114v+QORM6_v80_0.hex", "QORM6_update_181114v_v80_0.exe", '0',
       "^QORM6_update 181114  \\(0\\)$"},
      {"181114v_mirval_v80.hex", "mirval_update_181114v_v80.exe", 'A',
       "^QORM6_update 181114  \\(A\\)$"},
  };
  const Bytes original = ReadBytes(MIRVAL_UPDATE);
  const auto originalHeader = FindImageHeader(original);
  ASSERT_TRUE(originalHeader);
  const std::string firmware = ReadFileText(kDemoHex);
  struct stat originalMode {};
  // The built updater's permission bits are compared with these.
  ASSERT_EQ(stat(MIRVAL_UPDATE, &originalMode), 0);

  // An earlier file of the same name is replaced.
  WriteFileText(work / cases[0].output, "earlier build");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.hexName);
    WriteFileText(work / c.hexName, firmware);
    RunQuietly({c.hexName});
    const Bytes built = ReadBytes(work / c.output);
    ASSERT_EQ(built.size(), original.size());
    const size_t h = *originalHeader;
    // The image must sit at the same offset in the output as in the updater that built it.
    EXPECT_EQ(FindImageHeader(built), h);

    // Only the date code, the variant code and the payload may differ.
    for (size_t k = 0; k < built.size(); ++k) {
      // The header range covers the date code and the variant, bytes 25 to 31. The payload range
      // covers the bytes the firmware text occupies.
      const bool header = k >= h + 25 && k <= h + 31;
      const bool payload = k >= h + 32 && k < h + 32 + firmware.size();
      if (!header && !payload && built[k] != original[k]) {
        ADD_FAILURE() << "byte " << k << " changed outside the image's fields";
        break;
      }
    }
    EXPECT_EQ(std::string(built.begin() + h + 25, built.begin() + h + 31), "181114");
    EXPECT_EQ(built[h + 31], c.variant);
    EXPECT_EQ(Descramble(built, h, firmware.size()), firmware);

    struct stat mode {};
    ASSERT_EQ(stat((work / c.output).c_str(), &mode), 0);
    // The output's full mode, including the setuid, setgid and sticky bits, must equal the
    // original's permission bits.
    EXPECT_EQ(mode.st_mode & 07777, originalMode.st_mode & 0777);
    // Running each output shows its title comes from its own embedded variant.
    EXPECT_TRUE(ShowsWindow(work / c.output, {}, c.title));
  }
  std::set<std::string> expected;
  // Inserting a braced pair adds both names of a case to the set.
  for (const auto& c : cases) expected.insert({c.hexName, c.output});
  EXPECT_EQ(Listing(), expected);
}

TEST_F(MakerMode, AShorterFilePackedOverALongerOneEndsWithItsOwnEndRecord) {
  const std::string longer = ReadFileText(kDemoHex);
  WriteFileText(work / "181114v_mirval_v80.hex", longer);
  RunQuietly({"181114v_mirval_v80.hex"});
  const Bytes first = ReadBytes(work / "mirval_update_181114v_v80.exe");

  const std::string shorter = ShortFirmware(12);
  ASSERT_LT(shorter.size(), longer.size());
  WriteFileText(work / "190101v_QORM6_v80_2.hex", shorter);
  // The packer here is the first built updater, so its image already holds the longer firmware.
  RunQuietly({"190101v_QORM6_v80_2.hex"}, (work / "mirval_update_181114v_v80.exe"));
  const Bytes second = ReadBytes(work / "Quendrale_update_190101v_v80_2.exe");

  ASSERT_EQ(second.size(), first.size());
  const auto h = FindImageHeader(second);
  ASSERT_TRUE(h);
  // Seven bytes from header + 25: the new date code "190101" followed by variant '2'.
  EXPECT_EQ(std::string(second.begin() + *h + 25, second.begin() + *h + 32), "1901012");
  const std::string text = Descramble(second, *h, longer.size());
  // The end record is 11 characters plus LF, hence + 12. Up to there, the text must equal the
  // shorter file.
  EXPECT_EQ(text.substr(0, text.find(":00000001FF") + 12), shorter);
  // The earlier image's tail stays as it was, past the new end record.
  const size_t tail = *h + 32 + shorter.size();
  // Nothing past the new end record is cleared, so the older bytes remain beyond it.
  EXPECT_TRUE(std::equal(second.begin() + tail, second.end(), first.begin() + tail));
}

TEST_F(MakerMode, AFileFillingThePayloadAreaExactlyIsPacked) {
  std::string full = ShortFirmware(4);
  // Padding with LF to kPayloadSize hits the boundary exactly. One byte more is refused elsewhere.
  full.resize(container::kPayloadSize, '\n');
  WriteFileText(work / "181114v_QORM6_v80_3.hex", full);
  RunQuietly({"181114v_QORM6_v80_3.hex"});
  const Bytes built = ReadBytes(work / "L7ZWE_update_181114v_v80_3.exe");
  const auto h = FindImageHeader(built);
  ASSERT_TRUE(h);
  EXPECT_EQ(Descramble(built, *h, full.size()), full);
  const Bytes original = ReadBytes(MIRVAL_UPDATE);
  // The bytes after the container must be those of the packing updater.
  EXPECT_TRUE(std::equal(built.begin() + *h + container::kImageSize, built.end(),
                         original.begin() + *h + container::kImageSize));
}

TEST_F(MakerMode, NamesBreakingTheConventionReportTheirHighestFailingPosition) {
  struct Case {
    const char* name;
    int position;
  };
  const Case cases[] = {
      {"18111xa_QORM6_v80_1.hex", 6},
      {"181114V_QORM6_v80_1.hex", 7},
      {"181114v-QORM6_v80_1.hex", 8},
      {"x81114A_QORM6_v80_9.hex", 19},
      {"181114v_QORM6", 19},
      {"181114v_mirval", 15},  // the output name needs characters up to 18
      {"181114v_mirval_v:0.hex", 17},  // not a character for a Windows file name
      {"181114|_QORM6_v80_1.hex", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file exists, so only its name stops it.
    WriteFileText(work / c.name, ReadFileText(kDemoHex));
    // The message holds the position and then the name on its own line. The listing must show only
    // the hex file.
    RunExpectingError({c.name},
                      "Bad file format ! Position " + std::to_string(c.position) + ":\n" + c.name,
                      {c.name});
    // Removing the file keeps each case's listing down to its own name.
    fs::remove(work / c.name);
  }
}

TEST_F(MakerMode, FailuresShowTheirMessageAndLeaveNoOutput) {
  const std::string name = "181114v_QORM6_v80_1.hex";
  const std::string output = "QORM6_race_update_181114v_v80_1.exe";

  // A missing file.
  RunExpectingError({name}, "Hex file can't be open ! \n" + name, {});

  // Anything but a regular file: a folder, and a FIFO that nobody writes to
  // (opening it must not wait for a writer).
  fs::create_directory(work / name);
  // A directory of that name must be reported as a file that can't be opened.
  RunExpectingError({name}, "Hex file can't be open ! \n" + name, {name});
  fs::remove(work / name);
  ASSERT_EQ(mkfifo((work / name).c_str(), 0600), 0);
  // Opening the FIFO must not wait for a writer, or the message would never be logged.
  RunExpectingError({name}, "Hex file can't be open ! \n" + name, {name});
  fs::remove(work / name);

  // A file larger than the payload area.
  WriteFileText(work / name, std::string(container::kPayloadSize + 1, '\n'));
  // One byte over the payload area is refused before any output exists.
  RunExpectingError({name}, "HEX file too large ! \n" + name, {name});

  // The output name is taken by a directory.
  WriteFileText(work / name, ReadFileText(kDemoHex));
  fs::create_directory(work / output);
  RunExpectingError({name}, "Output file can't be open ! \n" + output, {name, output});
  // Nothing may be written inside the directory that blocks the output name.
  EXPECT_TRUE(fs::is_empty(work / output));
  fs::remove(work / output);

  // "free.hex" taken by a directory.
  fs::create_directory(work / "free.hex");
  // For free.hex the message gives the canonical absolute path, not the bare name used for hex
  // outputs.
  RunExpectingError(
      {"-n"}, "Output file can't be open ! \n" + fs::canonical(work.Path()).string() + "/free.hex",
      {name, "free.hex"});
  EXPECT_TRUE(fs::is_empty(work / "free.hex"));
  fs::remove(work / "free.hex");
}

TEST_F(MakerMode, AnExecutableWithoutImageHeaderFailsToSync) {
  Bytes exe = ReadBytes(MIRVAL_UPDATE);
  const auto header = FindImageHeader(exe);
  ASSERT_TRUE(header);
  // Changing the header's first byte hides the image while the program's own literal stays, as the
  // assertion below confirms.
  exe[*header] = '#';  // the marker text is gone; the program's own literal stays
  ASSERT_FALSE(FindImageHeader(exe));
  const std::string program = logs / "headerless_update";
  WriteBytes(program, exe);
  // The copy needs the owner's execute bit to run.
  fs::permissions(program, fs::perms::owner_all);

  WriteFileText(work / "181114v_QORM6_v80_1.hex", ReadFileText(kDemoHex));
  RunExpectingError({"181114v_QORM6_v80_1.hex"}, "EXE SYNC error", {"181114v_QORM6_v80_1.hex"},
                    program);
}

TEST_F(MakerMode, AWriteThatFallsShortKeepsTheEarlierOutput) {
  const std::string name = "181114v_mirval_v80.hex";
  const std::string output = "mirval_update_181114v_v80.exe";
  WriteFileText(work / name, ReadFileText(kDemoHex));
  WriteFileText(work / output, "earlier build");
  // The file size limit below only cuts the write short if the updater is well over 200 KiB.
  ASSERT_GT(fs::file_size(MIRVAL_UPDATE), 200u * 1024);

  // A file size limit far below the executable's size makes the write fall
  // short; the signal that would come with it is ignored.
  ProcessOptions options = Options("/bin/sh", {}, true);
  // $0 is the updater and $@ the hex name. exec makes the updater take the shell's process, so its
  // pid owns the box. A signal ignored before exec stays ignored, so the write reports failure
  // instead of killing the process.
  options.args = {"/bin/sh", "-c", "ulimit -f 200 && trap '' XFSZ && exec \"$0\" \"$@\"",
                  MIRVAL_UPDATE, name};
  RunExpectingError(options, "EXE store error", {name, output});
  // The earlier file of the output name must keep its old content after the failed store.
  EXPECT_EQ(ReadFileText(work / output), "earlier build");
}

}  // namespace
