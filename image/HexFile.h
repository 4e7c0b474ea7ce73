#pragma once
// Intel HEX loader: descrambles the payload area of the embedded image and
// parses its records into the flash image, then maps the non-blank blocks.
#include <cstdint>
#include <memory>
#include <string>

#include "image/HexFailure.h"

class ImageStream;

inline constexpr int32_t kFlashImageLength = 0x3F00;  // 16128 bytes, 1008 blocks
inline constexpr int32_t kFlashBlockSize = 16;

struct THexFile {
  int32_t Length = 0;
  std::unique_ptr<uint8_t[]> Data;
  int32_t MapLength = 0;
  int32_t BlockSize = 0;
  std::unique_ptr<uint8_t[]> Map;
};

// Frees any previous flash image and allocates length bytes (contents undefined).
void AllocImage(THexFile& hex, int32_t length);

// Reads one descrambled line (at most max characters and a 0) into buffer.
// Returns buffer, or nullptr when the stream ended before any character.
char* ReadHexLine(char* buffer, int max, ImageStream& stream);

// Outcome of a parse: code is 0 on success, -1 / -3, or (kind or char << 16) | line.
// line carries the true line number, which the code cannot hold beyond 65535.
struct ParseResult {
  int32_t code = 0;
  int32_t line = 0;
};

ParseResult ParseHex(THexFile& hex, ImageStream& stream);

// Returns the number of non-blank blocks, or -1 when the map cannot be allocated.
int32_t BuildBlockMap(THexFile& hex, int32_t blockSize);

// Index of the last non-blank block plus one (0 when every block is blank).
// Requires BuildBlockMap to have run.
int32_t BlocksToSend(const THexFile& hex);

// The error box text for a failed parse (code != 0).
std::string ParseErrorMessage(const ParseResult& result);
// The error box text for a block count of 0 or below.
std::string BlockMapErrorMessage(int32_t blockCount);
