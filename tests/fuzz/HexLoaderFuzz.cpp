// The Intel HEX loader over arbitrary payload text: the input is what the
// payload area descrambles to, so every descrambled byte sequence is reachable.
#include <cstring>
#include <vector>

#include "image/Container.h"
#include "image/HexFile.h"
#include "image/ImageStream.h"
#include "image/Scrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The image is exactly as long as the input needs, so a text that runs off
  // its end meets the end of the stream rather than padding.
  const size_t textSize = size < container::kPayloadSize ? size : container::kPayloadSize;
  std::vector<uint8_t> image(container::kHeaderSize + textSize, 0);
  ResetScrambler();
  for (size_t k = 0; k < textSize; ++k) image[container::kPayloadOffset + k] = EncodeByte(data[k]);

  ImageStream stream(image);
  THexFile hex;
  AllocImage(hex, kFlashImageLength);
  const ParseResult result = ParseHex(hex, stream);
  if (result.code != 0) {
    if (ParseErrorMessage(result).empty()) __builtin_trap();
    return 0;
  }
  const int32_t blocks = BuildBlockMap(hex, kFlashBlockSize);
  const int32_t toSend = BlocksToSend(hex);
  if (blocks < 0 || blocks > 1008 || toSend < blocks || toSend > 1008) __builtin_trap();
  if (blocks == 0 && BlockMapErrorMessage(blocks) != "Empty hex file !") __builtin_trap();
  return 0;
}
