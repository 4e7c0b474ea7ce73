/*
 * Reads the updater's HEX dialect into a flash image and works out how many blocks a host must
 * send for it. ParseExpectedHex fills the image record by record, keeping a base address that type
 * 2 or 4 records set, and stops at the first end-of-file record. ExpectedBlockCount then scans the
 * finished image for its last non-blank block.
 */
#include "tools/unitsim/ExpectedHex.h"

#include <sstream>

#include "tools/unitsim/Config.h"

namespace unitsim {

namespace {

// Value of one hex digit in either case; -1 marks any other character so the caller can name the
// line.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string LineError(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

std::optional<std::string> ParseExpectedHex(const std::string& text, std::vector<uint8_t>& image) {
  // The whole image starts blank, so any byte no data record names stays 0xFF.
  image.assign(kFlashLength, 0xFF);
  uint32_t base = 0;
  bool segment = false;
  std::stringstream in(text);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line.empty()) continue;
    if (line[0] != ':') return LineError(lineNumber, "does not start with ':'");
    // A record is ':' plus an even number of hex digits, at least ten of them: count, two address
    // bytes, type and checksum with no data.
    if ((line.size() - 1) % 2 != 0 || line.size() < 11)
      return LineError(lineNumber, "bad record length");
    std::vector<uint8_t> bytes;
    for (size_t k = 1; k < line.size(); k += 2) {
      const int high = HexDigit(line[k]);
      const int low = HexDigit(line[k + 1]);
      if (high < 0 || low < 0) return LineError(lineNumber, "not a hex digit");
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    const size_t count = bytes[0];
    if (bytes.size() != count + 5) return LineError(lineNumber, "byte count does not fit the line");
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // All bytes, checksum included, must sum to zero modulo 256: count 02, address 0000, type 04
    // and data 00 01 sum to 0x07, so the checksum byte is 0xF9.
    if (sum % 256 != 0) return LineError(lineNumber, "checksum error");
    const uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
    const uint8_t type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    switch (type) {
      case 0: {
        // Odd counts are refused because the pair swap needs both bytes of every pair: k ^ 1 takes
        // data[1] for the first address and data[0] for the next.
        if (count % 2 != 0) return LineError(lineNumber, "odd byte count in a data record");
        for (size_t k = 0; k < count; ++k) {
          // Segment mode wraps the offset within 64 KiB as Intel HEX does, so offset 0xFFFF with k
          // = 1 gives local 0x0000; linear mode just adds.
          const uint32_t local = segment ? (offset + k) & 0xFFFF : offset + static_cast<uint32_t>(k);
          const uint64_t address = uint64_t{base} + local;
          if (address >= static_cast<uint64_t>(kFlashLength))
            return LineError(lineNumber, "address beyond the flash image");
          // The dialect stores the bytes of each pair swapped.
          image[address] = data[k ^ 1];
        }
        break;
      }
      case 1:
        return std::nullopt;
      case 2:
      case 4: {
        if (count != 2) return LineError(lineNumber, "address record without two bytes");
        const uint32_t v = (uint32_t{data[0]} << 8) | data[1];
        segment = type == 2;
        // A type 2 value of 0x1000 gives base 0x10000 (times 16); a type 4 value of 0x0001 gives
        // the same base as the upper half of a linear address.
        base = segment ? v * 16 : v << 16;
        break;
      }
      default:
        return LineError(lineNumber, "record type " + std::to_string(type) + " not accepted");
    }
  }
  // Running out of lines before a type 1 record is an error, even when every record read was
  // valid.
  return std::string("no end-of-file record");
}

int ExpectedBlockCount(const std::vector<uint8_t>& image, int pageSize) {
  int count = 0;
  for (int block = 0; block < kFlashBlocks; ++block)
    for (int k = 0; k < kBlockSize; ++k)
      if (image[static_cast<size_t>(block * kBlockSize + k)] != 0xFF) count = block + 1;
  const int perPage = pageSize / kBlockSize;
  // With four blocks per page, a last non-blank block at index 5 gives count 6, rounded to 8. A
  // page smaller than one block gives perPage 0 and no rounding, and an all-blank image stays at
  // 0.
  if (count > 0 && perPage > 0) count = (count + perPage - 1) / perPage * perPage;
  return count;
}

}  // namespace unitsim
