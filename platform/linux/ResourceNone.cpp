#include "platform/Resource.h"

// An executable built without an embedded image.
std::optional<std::span<const uint8_t>> FindResourceBytes(const char*, const char*) {
  return std::nullopt;
}
