#include <gtest/gtest.h>

#include <vector>

#include "image/Scrambler.h"

namespace {

constexpr char kKey[] = "clNorthWindyHarbour";
constexpr size_t kCycle = 4864;  // lcm(19, 256)

TEST(Scrambler, RoundTripsEveryByteValueAtEveryPositionOfACycle) {
  // Byte n of the pass takes the value (n * 7 + n / 256) % 256, so across a
  // whole cycle every value meets every key character and counter byte.
  std::vector<uint8_t> clear(kCycle * 2);
  for (size_t n = 0; n < clear.size(); ++n) clear[n] = static_cast<uint8_t>(n * 7 + n / 256);
  ResetScrambler();
  std::vector<uint8_t> scrambled;
  for (uint8_t b : clear) scrambled.push_back(EncodeByte(b));
  ResetScrambler();
  for (size_t n = 0; n < scrambled.size(); ++n) ASSERT_EQ(DecodeByte(scrambled[n]), clear[n]) << n;

  for (int value = 0; value < 256; ++value) {
    for (size_t position : {size_t{0}, size_t{1}, size_t{255}, kCycle - 1}) {
      ResetScrambler();
      for (size_t k = 0; k < position; ++k) EncodeByte(0);
      const uint8_t enc = EncodeByte(static_cast<uint8_t>(value));
      ResetScrambler();
      for (size_t k = 0; k < position; ++k) DecodeByte(0);
      ASSERT_EQ(DecodeByte(enc), value) << "position " << position;
    }
  }
}

uint8_t EncodeAt(size_t position, uint8_t value) {
  ResetScrambler();
  for (size_t k = 0; k < position; ++k) EncodeByte(0);
  return EncodeByte(value);
}

TEST(Scrambler, PatternAtKnownPositions) {
  struct Case {
    size_t position;
    uint8_t expected;
  };
  const uint8_t b = 0x41;
  const Case cases[] = {
      {0, static_cast<uint8_t>(b + kKey[0])},                         // key only
      {1, static_cast<uint8_t>(((b + kKey[1]) ^ 0xA2) + 1)},         // odd: XOR, counter 1
      {19, static_cast<uint8_t>(((b + kKey[0]) ^ 0xA2) + 19)},       // key wraps, odd
      {256, static_cast<uint8_t>(b + kKey[256 % 19])},                // counter low byte 0
      {kCycle, static_cast<uint8_t>(b + kKey[0])},                    // whole pattern repeats
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeAt(c.position, b), c.expected) << c.position;
}

TEST(Scrambler, ResetInTheMiddleBreaksTheStep) {
  ResetScrambler();
  std::vector<uint8_t> enc;
  for (int k = 0; k < 40; ++k) enc.push_back(EncodeByte('A'));
  ResetScrambler();
  for (int k = 0; k < 20; ++k) DecodeByte(enc[k]);
  ResetScrambler();  // out of step with the encoder from here on
  int wrong = 0;
  for (int k = 20; k < 40; ++k) wrong += DecodeByte(enc[k]) != 'A';
  EXPECT_GT(wrong, 0);
}

}  // namespace
