/*
 * Unit tests for the updater's start-up: the window title built from a variant byte and six date
 * bytes, the whole-word keyword scan of the maker-mode marker file, and MainController's
 * CreateForm, CheckMakerMode and ComChange against a fake view and a fake embedded resource. The
 * Startup fixture points drive C: of the device map at a temporary directory. Each test then turns
 * maker mode on or off by writing or removing test_trazon.txt there. The ending-paths test
 * replaces fake::resource case by case, so it saves the original and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/MainController.h"
#include "image/Packager.h"
#include "text/Format.h"
#include "text/Texts.h"
#include "tests/support/FakeResource.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/TempDir.h"
#include "upload/Uploadhex.h"

namespace {

TEST(Title, ProductNameDateAndVariant) {
  struct Case {
    uint8_t variant;
    const char* date;  // six bytes
    std::string title;
  };
  // By these cases, variants '1' to '3' each pick their own product name and any other byte falls
  // back to QORM6_update. The date stops at its first NUL, so "18\0114" gives "18", and a zero
  // variant shows as a space.
  const Case cases[] = {
      {'1', "181114", "QORM6_race_update 181114  (1)"},
      {'2', "181114", "Quendrale_update 181114  (2)"},
      {'3', "181114", "L7ZWE_update 181114  (3)"},
      {'0', "181114", "QORM6_update 181114  (0)"},
      {'A', "181114", "QORM6_update 181114  (A)"},
      {'B', "181114", "QORM6_update 181114  (B)"},
      {'x', "\0tore!", "QORM6_update   (x)"},
      {'A', "18\0" "114", "QORM6_update 18  (A)"},
      {0, "181114", "QORM6_update 181114  ( )"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleFor(c.variant, reinterpret_cast<const uint8_t*>(c.date)), c.title);
  }
}

// Runs the keyword scan over a file with the given text.
bool Scan(const std::string& text) {
  // fwrite leaves the position at the end of the file, so rewind is needed for the scan to start
  // reading at the first byte.
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  const bool found = HoldsMakerKeyword(file);
  std::fclose(file);
  return found;
}

TEST(MakerKeyword, WholeWordsOnly) {
  std::string hundredth;
  // Builds 99 words with a newline and tab after every seventh, so the keyword comes only after
  // many words and mixed separators.
  for (int k = 1; k < 100; ++k) hundredth += "word" + std::to_string(k) + (k % 7 ? " " : "\n\t");
  const std::string longWord(300, 'K');
  struct Case {
    std::string text;
    bool found;
  };
  // Matching is case-sensitive and needs whitespace or an end of the text on both sides. A
  // trailing comma or a leading letter spoils it, and a 300-byte word on its own matches nothing.
  const Case cases[] = {
      {"KILN_STOKED", true},
      {"  \n KILN_STOKED \r\n", true},
      {hundredth + "KILN_STOKED", true},
      {"KILN_STOKED,", false},
      {"kiln_stoked", false},
      {"XKILN_STOKED", false},
      {"", false},
      {longWord, false},
      {longWord + " KILN_STOKED", true},
      // The tail of an over-long word must not count as a word of its own.
      {std::string(255, 'A') + "KILN_STOKED", false},
      {std::string(244, 'A') + "KILN_STOKED", false},
      {"KILN_STOKED other words after it", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.text), c.found) << c.text.substr(0, 40);
}


std::vector<uint8_t> ImageWith(char variant, const char* date) {
  std::vector<uint8_t> image = TemplateImage();
  // Six date bytes go at offsets 25 to 30 and the variant byte at 31, the header positions the
  // title test below reads its name, date and variant from.
  std::copy(date, date + 6, image.begin() + 25);
  image[31] = static_cast<uint8_t>(variant);
  return image;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Maps drive C: to markerDir, so a test_trazon.txt written there is the marker file that
    // start-up checks.
    config.WriteDeviceMap("C: = " + markerDir.Path().string() + "\n");
  }
  ConfigHome config;
  TempDir markerDir;
};

TEST_F(Startup, TitlesTheWindowAndRestoresTheComPort) {
  fake::resource = ImageWith('2', "181114");
  WriteFileText(config.SettingsFile(), "[BOOTLOADER]\nComPort=3\n");
  FakeMainView view;
  // -n is passed, but with no marker file maker mode stays off, so the argument has no effect.
  MainController form(view, {"-n"});  // ignored: maker mode is off
  const Outcome started = form.CreateForm();
  EXPECT_FALSE(started.errorBox);
  EXPECT_FALSE(started.EndsProgram());
  EXPECT_EQ(view.title, "Quendrale_update 181114  (2)");
  EXPECT_EQ(form.VariantCode, '2');
  // ComPort=3 from the settings becomes the zero-based index 2, and the view gets that same entry
  // selected.
  EXPECT_EQ(form.ComIndex, 2);
  EXPECT_EQ(view.selected, std::vector<int32_t>{2});
  EXPECT_EQ(form.MakerMode, 0);
  ASSERT_NE(form.Stream, nullptr);
  EXPECT_FALSE(form.CloseForm().errorBox);
  EXPECT_EQ(form.Stream, nullptr);
}

// Start-up paths that end the program: the box to show first, exit code 0,
// and how far start-up went before it.
TEST_F(Startup, EndingPathsReturnTheirBoxAndExitCode) {
  const std::vector<uint8_t> fallback = fake::resource;
  struct Case {
    const char* name;
    std::vector<uint8_t> resource;
    std::vector<std::string> args;
    bool maker;
    std::optional<std::string> box;
    bool titled;
  };
  const Case cases[] = {
      {"no resource", {}, {}, false, "Resource HEX_FILE \n wasn't found !", false},
      {"empty header", ImageWith('\0', "181114"), {}, false, "No HEX included", true},
      {"empty header, maker mode without argument", ImageWith('\0', "181114"), {}, true,
       "No HEX included", true},
      {"maker mode refuses a bad name", ImageWith('\0', "181114"), {"x.hex"}, true,
       texts::Format(texts::kBadFileFormat, CheckHexFileName("x.hex"), "x.hex"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::resource = c.resource;
    // The cases share markerDir, so each one writes or removes the marker itself instead of
    // inheriting the previous case's file.
    if (c.maker)
      WriteFileText(markerDir.Path() / "test_trazon.txt", "KILN_STOKED\n");
    else
      std::filesystem::remove(markerDir.Path() / "test_trazon.txt");
    FakeMainView view;
    MainController form(view, c.args);
    const Outcome started = form.CreateForm();
    EXPECT_EQ(started.errorBox, c.box);
    EXPECT_TRUE(started.EndsProgram());
    EXPECT_EQ(started.exitCode, 0);
    EXPECT_EQ(!view.title.empty(), c.titled);
    EXPECT_FALSE(std::filesystem::exists(config.SettingsFile())) << "start-up never writes the settings";
  }
  // Restores the resource saved above for the tests that run afterwards.
  fake::resource = fallback;
}

TEST_F(Startup, MarkerFileThroughTheDeviceMapTurnsMakerModeOn) {
  FakeMainView view;
  MainController form(view, {});
  form.CheckMakerMode();
  EXPECT_EQ(form.MakerMode, 0) << "no marker file";
  WriteFileText(markerDir.Path() / "test_trazon.txt", "maker KILN_STOKED\n");
  form.CheckMakerMode();
  EXPECT_EQ(form.MakerMode, 1);
  WriteFileText(markerDir.Path() / "test_trazon.txt", "KILN_STOKED,\n");
  form.CheckMakerMode();
  // CheckMakerMode rescans on every call, so the comma-joined keyword turns the flag back off.
  EXPECT_EQ(form.MakerMode, 0) << "flag starts at 0 on every check";
}

TEST_F(Startup, ComChangeTakesTheSelectedEntry) {
  FakeMainView view;
  MainController form(view, {});
  form.ComChange(2);  // "COM3"
  EXPECT_EQ(form.ComIndex, 2);
  // ComChange stores the index exactly as given, including -1.
  form.ComChange(-1);
  EXPECT_EQ(form.ComIndex, -1);
}

}  // namespace
