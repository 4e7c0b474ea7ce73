/*
 * Checks the hex file name rules, the output name and variant taken from a name, and how a hex
 * file is put into the container image. CheckHexFileName gives 0 for an accepted name and
 * otherwise the highest position that breaks the convention. TemplateImage gives the empty
 * container, and FindImageHeader finds it inside an executable. EmbedImage writes the date code,
 * the variant and the scrambled hex text into it and leaves every other byte as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/Container.h"
#include "image/Packager.h"
#include "image/Scrambler.h"

namespace {

// A result of 0 means the name is accepted. For a name that breaks the rules in several places,
// only the highest failing position is expected, as in the last case, where both 7 and 13 fail and
// 13 is reported.
TEST(HexFileName, HighestFailingPositionIsReported) {
  struct Case {
    const char* name;
    int position;
  };
  const Case cases[] = {
      {"181114v_QORM6_v80_1.hex", 0},
      {"181114v+QORM6_v80_0.hex", 0},
      {"181114v_QORM6_v80_B", 0},
      {"181114v_mirval_v80.hex", 0},
      {"18111xa_QORM6_v80_1.hex", 6},
      {"181114V_QORM6_v80_1.hex", 7},
      {"181114v-QORM6_v80_1.hex", 8},
      {"x81114A_QORM6_v80_9.hex", 19},
      {"181114v_QORM6", 19},
      {"181114v_QORM7_v80_1.hex", 13},
      {"181114\xe1_QORM6_v80_1.hex", 7},  // high bit set: negative as a signed char
      {"", 19},
      {"181114v_mir", 12},             // mirval form needs characters up to 18
      {"181114v_mirval_v8", 18},
      {"181114v_mirXXXXXXX", 0},       // nothing after 11 is tested
      // Characters that go into the output name must be allowed in a file
      // name on both systems; the others may be anything.
      {"181114|_mirval_v80.hex", 7},
      {"181114\x7f_mirval_v80.hex", 7},
      {"181114v_mirval/v80.hex", 15},
      {"181114v_mirval\\v80.hex", 15},
      {"181114v_mirval_v:0.hex", 17},
      {"181114v_mirval_v8\x01.hex", 18},
      {"181114v_mirval_v8?", 18},
      {"181114v_mir\"<>l_v80.hex", 0},  // not in the output name
      {"181114v_mirval_v80*.hex", 0},
      {"181114|_QORM6_v80_1.hex", 7},
      {"181114*_QORM7_v80_1.hex", 13},    // the highest failing position wins
  };
  // Streaming the name labels the failing case, since the loop gives every case the same source
  // line.
  for (const auto& c : cases) EXPECT_EQ(CheckHexFileName(c.name), c.position) << c.name;
}

// The variant comes from the character after the last underscore, or is 'A' for the mirval form.
// The output prefix follows the variant, and a '+' after the date code gives the plain update
// prefix for variant '0'.
TEST(HexFileName, OutputNamesByVariant) {
  struct Case {
    const char* name;
    const char* output;
    char variant;
  };
  const Case cases[] = {
      {"181114v_QORM6_v80_1.hex", "QORM6_race_update_181114v_v80_1.exe", '1'},
      {"181114v+QORM6_v80_0.hex", "QORM6_update_181114v_v80_0.exe", '0'},
      {"181114v_QORM6_v80_2.hex", "Quendrale_update_181114v_v80_2.exe", '2'},
      {"181114v_QORM6_v80_3.hex", "L7ZWE_update_181114v_v80_3.exe", '3'},
      {"181114v_QORM6_v80_B.hex", "QORM6_update_181114v_v80_B.exe", 'B'},
      {"181114v_mirval_v80.hex", "mirval_update_181114v_v80.exe", 'A'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputNameFor(c.name), c.output);
    EXPECT_EQ(VariantOfName(c.name), c.variant);
  }
}

TEST(Embedding, TemplateLayoutAndHeaderSearch) {
  const auto image = TemplateImage();
  // The template must be exactly one container long, so that embedding can overwrite it in place.
  ASSERT_EQ(image.size(), container::kImageSize);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 25), "ultimate value error ???\n");
  EXPECT_EQ(image[25], 0);
  EXPECT_EQ(std::string(image.begin() + 26, image.begin() + 31), "tore!");
  EXPECT_EQ(image[31], 'x');
  // From byte 32 to the end, the template is all zero, so the payload area starts empty.
  EXPECT_TRUE(std::all_of(image.begin() + 32, image.end(), [](uint8_t b) { return b == 0; }));

  // The program's own literal before the image is skipped; the image is found.
  std::vector<uint8_t> exe(100, 0);
  // The executable's own copy of the 34-byte marker literal comes before the image, and the search
  // must pass over it.
  exe.insert(exe.end(), container::kMarkerLiteral, container::kMarkerLiteral + 34);
  // Seven zero bytes lie between the literal and the image, so the header does not sit right after
  // the literal: 100 + 34 + 7 = 141 is the expected offset.
  const size_t at = exe.size() + 7;
  exe.resize(at, 0);
  exe.insert(exe.end(), image.begin(), image.end());
  exe.resize(exe.size() + 64, 0);
  EXPECT_EQ(FindImageHeader(exe), at);

  // Only the literal: no header.
  std::vector<uint8_t> literalOnly(200000, 0);
  std::copy(container::kMarkerLiteral, container::kMarkerLiteral + 34, literalOnly.begin() + 10);
  EXPECT_EQ(FindImageHeader(literalOnly), std::nullopt);
}

TEST(Embedding, WritesHeaderAndScrambledFileOnly) {
  // The 0x5A fill before and after the image shows whether any byte outside the embedded fields is
  // touched.
  std::vector<uint8_t> exe(50, 0x5A);
  const auto image = TemplateImage();
  exe.insert(exe.end(), image.begin(), image.end());
  exe.resize(exe.size() + 10, 0x5A);
  const std::vector<uint8_t> before = exe;
  // The smallest hex file is a lone end record of 13 bytes.
  const std::string text = ":00000001FF\r\n";
  const std::vector<uint8_t> hex(text.begin(), text.end());
  ASSERT_EQ(EmbedImage(exe, hex, '1', "181114v_QORM6_v80_1.hex"), EmbedResult::kOk);

  // The first six characters of the name become the date code at image bytes 25 to 30, over the
  // template's text, and the variant goes into byte 31.
  EXPECT_EQ(std::string(exe.begin() + 50 + 25, exe.begin() + 50 + 31), "181114");
  EXPECT_EQ(exe[50 + 31], '1');
  // Decoding from a reset scrambler matches only if EmbedImage encoded the payload starting from a
  // reset state.
  ResetScrambler();
  for (size_t k = 0; k < hex.size(); ++k) EXPECT_EQ(DecodeByte(exe[50 + 32 + k]), hex[k]);
  for (size_t k = 0; k < exe.size(); ++k) {
    // Bytes 75 up to 50 + 32 + 13 = 95 are the date code, the variant and the payload. All other
    // bytes must equal the copy taken before embedding.
    if (k >= 50 + 25 && k < 50 + 32 + hex.size()) continue;
    ASSERT_EQ(exe[k], before[k]) << k;
  }

  // One byte more than the payload area is refused. This runs on the executable already embedded
  // above.
  const std::vector<uint8_t> huge(container::kPayloadSize + 1, 'A');
  EXPECT_EQ(EmbedImage(exe, huge, '1', "181114v_QORM6_v80_1.hex"), EmbedResult::kTooLarge);
}

}  // namespace
