// Compatibility with updaters already made: the template and a packed image
// must come out byte for byte as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/ImageStream.h"
#include "image/HexFile.h"
#include "image/Packager.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<uint8_t> Stored(const std::string& name) {
  const std::string text = ReadFileText(std::string(MIRVAL_SOURCE_DIR) + "/tests/image/stored/" + name);
  return {text.begin(), text.end()};
}

// Index of the first differing byte, for a readable failure.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return k;
}

TEST(StoredImage, TemplateIsAsStored) {
  const auto stored = Stored("free.hex");
  ASSERT_EQ(stored.size(), 131104u);
  const auto made = TemplateImage();
  EXPECT_TRUE(made == stored) << "first difference at byte " << FirstDifference(made, stored);
}

TEST(StoredImage, PackedDemoFirmwareIsAsStored) {
  const std::string hexText = ReadFileText(std::string(MIRVAL_SOURCE_DIR) + "/firmware/261212d_mirval_v80.hex");
  ASSERT_FALSE(hexText.empty());
  const std::vector<uint8_t> hex(hexText.begin(), hexText.end());
  const auto stored = Stored("261212d_mirval_v80.image");
  ASSERT_EQ(stored.size(), 131104u);

  std::vector<uint8_t> made = TemplateImage();
  ASSERT_EQ(EmbedImage(made, hex, 'A', "261212d_mirval_v80.hex"), EmbedResult::kOk);
  EXPECT_TRUE(made == stored) << "first difference at byte " << FirstDifference(made, stored);
}

TEST(StoredImage, StoredImageStillLoads) {
  // The loader of this version reads what earlier packers wrote.
  const auto stored = Stored("261212d_mirval_v80.image");
  ImageStream stream(stored);
  THexFile hex;
  AllocImage(hex, kFlashImageLength);
  EXPECT_EQ(ParseHex(hex, stream).code, 0);
  EXPECT_GT(BuildBlockMap(hex, kFlashBlockSize), 0);
}

}  // namespace
