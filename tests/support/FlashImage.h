#pragma once
// Embedded images made from a flash image, for runs that load what a test
// wants the unit to receive.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/HexFile.h"
#include "image/Packager.h"

// Intel HEX text of the updater's dialect that loads as the given flash image:
// one 16-byte data record for each block that is not blank, the two bytes of
// every pair swapped on the line, and the end record.
inline std::string HexTextOf(const std::vector<uint8_t>& flash) {
  std::string text;
  char line[64];
  for (size_t block = 0; block * 16 < flash.size(); ++block) {
    const size_t offset = block * 16;
    bool blank = true;
    for (size_t k = 0; k < 16; ++k) blank = blank && flash[offset + k] == 0xFF;
    if (blank) continue;
    unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
    std::string data;
    for (size_t k = 0; k < 16; ++k) {
      const uint8_t byte = flash[offset + (k ^ 1)];
      sum += byte;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      data += hex;
    }
    std::snprintf(line, sizeof line, ":10%04X00%s%02X\r\n", static_cast<unsigned>(offset), data.c_str(),
                  (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\r\n";
}

// The embedded image (header and scrambled payload) holding that text.
inline std::vector<uint8_t> EmbeddedImageOf(const std::vector<uint8_t>& flash, char variant = 'A') {
  std::vector<uint8_t> image = TemplateImage();
  const std::string text = HexTextOf(flash);
  EmbedImage(image, std::vector<uint8_t>(text.begin(), text.end()), variant, "261212d_mirval_v80.hex");
  return image;
}
