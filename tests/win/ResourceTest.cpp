// The image resource as the running program finds it: this test program is
// linked with the same resource script as the updater.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/Container.h"
#include "platform/Resource.h"

namespace {

std::vector<uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(WindowsResourceTest, FindsTheImageByNameAndTypeWithEveryByte) {
  const auto expected = ReadBytes(MIRVAL_IMAGE_BIN);
  ASSERT_EQ(expected.size(), container::kImageSize);
  const auto bytes = FindResourceBytes("HEX_FILE", "HEX");
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), container::kImageSize);
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), expected.begin()));
}

TEST(WindowsResourceTest, OtherNamesAndTypesFindNothing) {
  EXPECT_FALSE(FindResourceBytes("HEX_FILES", "HEX").has_value());
  EXPECT_FALSE(FindResourceBytes("HEX_FILE", "RCDATA").has_value());
  EXPECT_FALSE(FindResourceBytes("OTHER", "HEX").has_value());
}
