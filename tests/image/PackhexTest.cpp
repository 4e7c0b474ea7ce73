// The build-time packer that makes the embedded image of each build.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/Packager.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

int Packhex(const std::string& args) {
  int code = -1;
  RunCommand(std::string(MIRVAL_PACKHEX) + " " + args + " 2>/dev/null", &code);
  return code;
}

TEST(Packhex, PacksANamedFileOrWritesTheTemplate) {
  TempDir dir;
  const std::string hex = ":02000000AABB99\r\n:00000001FF\r\n";
  WriteFileText(dir / "181114v_QORM6_v80_2.hex", hex);

  ASSERT_EQ(Packhex("'" + dir / "image.bin" + "' '" + dir / "181114v_QORM6_v80_2.hex" + "'"), 0);
  std::vector<uint8_t> expected = TemplateImage();
  ASSERT_EQ(EmbedImage(expected, Bytes(hex), '2', "181114v_QORM6_v80_2.hex"), EmbedResult::kOk);
  EXPECT_EQ(Bytes(ReadFileText(dir / "image.bin")), expected);

  // No file, or an empty name: the empty template with variant 'x'.
  ASSERT_EQ(Packhex("'" + dir / "empty.bin" + "' ''"), 0);
  EXPECT_EQ(Bytes(ReadFileText(dir / "empty.bin")), TemplateImage());
}

TEST(Packhex, RefusesWhatNoUpdaterCouldCarry) {
  TempDir dir;
  WriteFileText(dir / "firmware.hex", ":00000001FF\r\n");                       // name breaks the convention
  WriteFileText(dir / "181114v_mirval_v80.hex", std::string(131073, '\n'));  // larger than the payload area
  for (const std::string input : {"firmware.hex", "181114v_mirval_v80.hex", "181114v_QORM6_v80_1.hex"}) {
    EXPECT_EQ(Packhex("'" + dir / "out.bin" + "' '" + dir / input + "'"), 1) << input;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin")) << input;
  }
}

}  // namespace
