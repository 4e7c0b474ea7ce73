#include <cstring>

#include "platform/Resource.h"

// Defined in the assembled image object; the compiler never sees the bytes,
// so every read goes to the file's copy that the packager patches.
extern "C" const uint8_t mirval_hex_file[];

std::optional<std::span<const uint8_t>> FindResourceBytes(const char* name, const char* type) {
  if (std::strcmp(name, kImageResourceName) != 0 || std::strcmp(type, kImageResourceType) != 0)
    return std::nullopt;
  return std::span<const uint8_t>(mirval_hex_file, kImageResourceSize);
}
