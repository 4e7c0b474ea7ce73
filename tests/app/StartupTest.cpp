#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/MainController.h"
#include "image/Packager.h"
#include "tests/support/FakeResource.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TempDir.h"
#include "upload/Uploadhex.h"

namespace {

TEST(Title, ProductNameDateAndVariant) {
  struct Case {
    uint8_t variant;
    const char* date;  // six bytes
    std::string title;
  };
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
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  const bool found = HoldsMakerKeyword(file);
  std::fclose(file);
  return found;
}

TEST(MakerKeyword, WholeWordsOnly) {
  std::string hundredth;
  for (int k = 1; k < 100; ++k) hundredth += "word" + std::to_string(k) + (k % 7 ? " " : "\n\t");
  const std::string longWord(300, 'K');
  struct Case {
    std::string text;
    bool found;
  };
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
  std::copy(date, date + 6, image.begin() + 25);
  image[31] = static_cast<uint8_t>(variant);
  return image;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    config.WriteDeviceMap("C: = " + markerDir.Path().string() + "\n");
  }
  ConfigHome config;
  TempDir markerDir;
};

TEST_F(Startup, TitlesTheWindowAndRestoresTheComPort) {
  fake::resource = ImageWith('2', "181114");
  WriteFileText(config.SettingsFile(), "[BOOTLOADER]\nComPort=3\n");
  FakeMainView view;
  MainController form(view, {"-n"});  // ignored: maker mode is off
  form.CreateForm();
  EXPECT_EQ(view.title, "Quendrale_update 181114  (2)");
  EXPECT_EQ(form.VariantCode, '2');
  EXPECT_EQ(form.ComIndex, 2);
  EXPECT_EQ(view.selected, std::vector<int32_t>{2});
  EXPECT_EQ(form.MakerMode, 0);
  EXPECT_TRUE(fake::errorBoxes.empty());
  ASSERT_NE(form.Stream, nullptr);
  form.CloseForm();
  EXPECT_EQ(form.Stream, nullptr);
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
  EXPECT_EQ(form.MakerMode, 0) << "flag starts at 0 on every check";
}

TEST_F(Startup, ComChangeTakesTheSelectedEntry) {
  FakeMainView view;
  MainController form(view, {});
  form.ComChange(2);  // "COM3"
  EXPECT_EQ(form.ComIndex, 2);
  form.ComChange(-1);
  EXPECT_EQ(form.ComIndex, -1);
}

}  // namespace
