#include "image/HexFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/Container.h"
#include "image/HexRecord.h"
#include "image/ImageStream.h"
#include "image/Scrambler.h"
#include "text/Texts.h"

namespace {

// Converts the field of width characters at position pos (from 1) of a line
// whose text is length characters long, as sscanf "%x" converts it. A field
// that starts past the end of the text does not convert; one that runs past
// it is taken as far as the text goes.
bool ConvertField(const char* line, size_t length, size_t pos, size_t width, uint32_t& value) {
  if (pos - 1 >= length) return false;
  char text[5] = {};
  std::memcpy(text, line + pos - 1, std::min(width, length - (pos - 1)));
  unsigned int converted = 0;
  if (std::sscanf(text, "%x", &converted) != 1) return false;
  value = converted;
  return true;
}

constexpr uint32_t kRecordData = 0;
constexpr uint32_t kRecordEndOfFile = 1;
constexpr uint32_t kRecordSegment = 2;
constexpr uint32_t kRecordLinear = 4;

// Position of a type 2 or 4 record's value, reported when it has none.
constexpr int32_t kAddressValuePos = 10;

}  // namespace

int32_t ParseHexRecord(const char* line, HexRecord& record) {
  const size_t length = static_cast<size_t>(std::find(line, line + kHexLineMax, '\0') - line);
  if (length == 0 || line[0] != ':') return 1;

  // The sum is kept unsigned: only its low byte counts, and "%x" may hand
  // back any 32-bit value (a field such as "-1").
  uint32_t sum = 0;
  uint32_t value = 0;

  if (!ConvertField(line, length, 2, 2, value)) return 2;
  // "%x" turns a signed field such as "-F" into a huge count; no byte count
  // can be negative, so that field is as bad as one that does not convert.
  if (value > 0xFF) return 2;
  record.byteCount = static_cast<int32_t>(value);
  sum += value;

  if (!ConvertField(line, length, 4, 4, value)) return 4;
  record.offset = value & 0xFFFF;
  sum += (record.offset >> 8) + (record.offset & 0xFF);

  if (!ConvertField(line, length, 8, 2, value)) return 8;
  record.type = value;
  sum += value;

  // The two bytes of each pair trade places; the second is converted first,
  // so a bad second byte is the one reported.
  const int32_t pairs = record.byteCount / 2;
  for (int32_t p = 0; p < pairs; ++p) {
    const int32_t second = 12 + 4 * p;
    if (!ConvertField(line, length, static_cast<size_t>(second), 2, value)) return second;
    record.data[2 * p] = static_cast<uint8_t>(value);
    sum += value;
    const int32_t first = 10 + 4 * p;
    if (!ConvertField(line, length, static_cast<size_t>(first), 2, value)) return first;
    record.data[2 * p + 1] = static_cast<uint8_t>(value);
    sum += value;
  }
  // A data byte without a partner would never be read from the line, yet the
  // record asks for it to be stored: refuse it where it stands.
  if (record.type == kRecordData && record.byteCount % 2 != 0) return 10 + 2 * (record.byteCount - 1);

  const int32_t checksumPos = 10 + 2 * record.byteCount;
  if (!ConvertField(line, length, static_cast<size_t>(checksumPos), 2, value)) return checksumPos;
  sum += value;
  if ((sum & 0xFF) != 0) return kKindChecksum;
  return 0;
}

int32_t StoreRecord(const HexRecord& record, HexLoadState& state, std::span<uint8_t> image) {
  switch (record.type) {
    case kRecordData:
      for (int32_t k = 0; k < record.byteCount; ++k) {
        uint32_t at = record.offset + static_cast<uint32_t>(k);
        if (state.segmentMode) at &= 0xFFFF;  // wraps within the 64 KiB segment
        const uint32_t address = state.baseAddress + at;
        if (address >= image.size()) return kKindAddress;
        image[address] = record.data[k];
      }
      return 0;
    case kRecordEndOfFile:
      return kStoreEndOfFile;
    case kRecordSegment:
      if (record.byteCount < 2) return kAddressValuePos;
      state.segmentMode = true;
      state.baseAddress = uint32_t{record.data[0]} * 16 + uint32_t{record.data[1]} * 4096;
      return 0;
    case kRecordLinear:
      if (record.byteCount < 2) return kAddressValuePos;
      state.segmentMode = false;
      state.baseAddress = (uint32_t{record.data[0]} << 16) | (uint32_t{record.data[1]} << 24);
      return 0;
    default:
      return kKindRecordType;
  }
}

void AllocImage(THexFile& hex, int32_t length) {
  hex.Data.reset();
  hex.Length = 0;
  if (length <= 0) return;
  hex.Data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
  if (hex.Data) hex.Length = length;
}

char* ReadHexLine(char* buffer, int max, ImageStream& stream) {
  if (max < 1) return nullptr;
  int i = 0;
  for (;;) {
    uint8_t byte = 0;
    if (stream.Read(&byte, 1) == 0) {
      buffer[i] = 0;
      return i == 0 ? nullptr : buffer;
    }
    // Every byte is descrambled, line ends too, so the scrambler stays in step.
    const char c = static_cast<char>(DecodeByte(byte));
    buffer[i] = c;
    if (c == '\r') buffer[i] = 0;  // the text ends here; the rest up to LF is still consumed
    if (c == '\n') {
      buffer[i] = 0;
      return buffer;
    }
    if (++i >= max) {
      buffer[i] = 0;  // the rest of a longer line is read as a line of its own
      return buffer;
    }
  }
}

ParseResult ParseHex(THexFile& hex, ImageStream& stream) {
  if (!hex.Data) return {kParseNoImage, 0};
  stream.Seek(container::kPayloadOffset);
  std::fill_n(hex.Data.get(), hex.Length, uint8_t{0xFF});
  ResetScrambler();

  const std::span<uint8_t> image(hex.Data.get(), static_cast<size_t>(hex.Length));
  HexLoadState state;
  HexRecord record;
  char line[kHexLineMax + 1];
  int32_t lineNumber = 0;
  while (ReadHexLine(line, kHexLineMax, stream) != nullptr) {
    ++lineNumber;
    if (line[0] == 0) continue;
    int32_t failure = ParseHexRecord(line, record);
    if (failure == 0) {
      failure = StoreRecord(record, state, image);
      if (failure == kStoreEndOfFile) return {0, lineNumber};
    }
    // The code has room for 16 bits of the line; the true number travels
    // beside it, and masking keeps the position or kind intact.
    if (failure != 0) return {(failure << 16) | (lineNumber & 0xFFFF), lineNumber};
  }
  return {kParseUnexpectedEnd, lineNumber};
}

int32_t BuildBlockMap(THexFile& hex, int32_t blockSize) {
  if (blockSize <= 0) return -1;
  const int32_t length = hex.Data ? hex.Length : 0;
  const int32_t mapLength = (length + blockSize - 1) / blockSize;
  hex.BlockSize = blockSize;
  if (!hex.Map || hex.MapLength != mapLength) {
    hex.Map.reset(new (std::nothrow) uint8_t[static_cast<size_t>(mapLength)]);
    if (!hex.Map) {
      hex.MapLength = 0;
      return -1;
    }
  }
  hex.MapLength = mapLength;
  std::fill_n(hex.Map.get(), mapLength, uint8_t{0});
  for (int32_t i = 0; i < length; ++i)
    if (hex.Data[i] != 0xFF) hex.Map[i / blockSize] = 1;
  return static_cast<int32_t>(std::count(hex.Map.get(), hex.Map.get() + mapLength, uint8_t{1}));
}

int32_t BlocksToSend(const THexFile& hex) {
  if (!hex.Map) return 0;
  for (int32_t n = hex.MapLength; n > 0; --n)
    if (hex.Map[n - 1] != 0) return n;
  return 0;
}

std::string ParseErrorMessage(const ParseResult& result) {
  if (result.code == kParseNoImage) return texts::kNotEnoughMemory;
  if (result.code == kParseUnexpectedEnd) return texts::kUnexpectedEnd;
  if (result.code <= 0) return {};  // not a failure
  const int32_t line = result.line != 0 ? result.line : (result.code & 0xFFFF);
  char text[64];
  switch (const int32_t high = result.code >> 16) {
    case kKindAddress:
      std::snprintf(text, sizeof text, texts::kAddressOverflow, line);
      break;
    case kKindChecksum:
      std::snprintf(text, sizeof text, texts::kChecksumError, line);
      break;
    case kKindRecordType:
      std::snprintf(text, sizeof text, texts::kUnknownRecType, line);
      break;
    default:
      std::snprintf(text, sizeof text, texts::kErrorInFile, line, high);
      break;
  }
  return text;
}

std::string BlockMapErrorMessage(int32_t blockCount) {
  if (blockCount < 0) return texts::kNotEnoughMemory;
  if (blockCount == 0) return texts::kEmptyHexFile;
  return {};
}
