/*
 * Adds a repeating key byte, XORs odd-counted bytes with a constant and adds the count's low byte;
 * decoding only inverts against the same state sequence.
 */
#include "image/Scrambler.h"

namespace {

constexpr char kScramblerKey[] = "clNorthWindyHarbour";
constexpr int32_t kKeyLength = sizeof(kScramblerKey) - 1;

int32_t keyIndex = 0;
int32_t byteCounter = 0;

void Advance() {
  ++byteCounter;
  if (++keyIndex >= kKeyLength) keyIndex = 0;
}

}  // namespace

void ResetScrambler() {
  keyIndex = 0;
  byteCounter = 0;
}

uint8_t EncodeByte(uint8_t b) {
  b = static_cast<uint8_t>(b + kScramblerKey[keyIndex]);
  if (byteCounter & 1) b ^= 0xA2;
  b = static_cast<uint8_t>(b + (byteCounter & 0xFF));
  Advance();
  return b;
}

uint8_t DecodeByte(uint8_t b) {
  // Undoes EncodeByte's steps in reverse order, since the XOR sits between the two additions.
  b = static_cast<uint8_t>(b - (byteCounter & 0xFF));
  if (byteCounter & 1) b ^= 0xA2;
  b = static_cast<uint8_t>(b - kScramblerKey[keyIndex]);
  Advance();
  return b;
}
