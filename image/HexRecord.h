#pragma once
// One Intel HEX record, in two steps the loader keeps apart: reading the
// record's fields from a line of text, and storing what it says into the
// flash image (or acting on it as an address or end-of-file record).
#include <cstdint>
#include <span>

#include "image/HexFailure.h"

inline constexpr int32_t kHexLineMax = 255;  // characters of one line, without its 0

struct HexRecord {
  int32_t byteCount = 0;  // LL, 0 to 255
  uint32_t offset = 0;    // 16-bit load offset
  uint32_t type = 0;      // record type as converted
  uint8_t data[256] = {};  // data bytes, each pair already swapped
};

// Reads the record on one line of text (up to its first 0; at most
// kHexLineMax characters are looked at). Fields stand at fixed positions
// counted from 1 and are converted as sscanf "%x" converts them.
// Returns 0 when every field converts and the checksum matches; otherwise the
// failure's high 16 bits: the character position of the field that failed
// (1 when the line does not start with ':'), or kKindChecksum.
int32_t ParseHexRecord(const char* line, HexRecord& record);

// Where the loader stands between records.
struct HexLoadState {
  uint32_t baseAddress = 0;
  bool segmentMode = false;
};

inline constexpr int32_t kStoreEndOfFile = -1;

// Acts on a record that ParseHexRecord accepted: writes a data record's bytes
// into image, sets the base address for a type 2 or 4 record.
// Returns 0 to go on with the next line, kStoreEndOfFile for the end-of-file
// record, or the failure's high 16 bits: kKindAddress (bytes before the
// failing one are stored), kKindRecordType, or 10 for an address record too
// short to hold its value.
int32_t StoreRecord(const HexRecord& record, HexLoadState& state, std::span<uint8_t> image);
