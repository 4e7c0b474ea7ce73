#pragma once
// The image the unit expects, read by a HEX reader of unitsim's own: it
// shares no code with the updater's loader, so that it checks it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace unitsim {

// Parses Intel HEX text of the updater's dialect (data bytes swapped in
// pairs, record types 0, 1, 2 and 4) into a flash image of kFlashLength
// bytes, unset bytes 0xFF. Returns an error text, or nothing.
std::optional<std::string> ParseExpectedHex(const std::string& text, std::vector<uint8_t>& image);

// The blocks a host has to send for the image: up to the last non-blank
// block, raised to whole pages when a page holds at least one block.
int ExpectedBlockCount(const std::vector<uint8_t>& image, int pageSize);

}  // namespace unitsim
