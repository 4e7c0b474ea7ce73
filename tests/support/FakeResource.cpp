/*
 * Hands out fake::resource as the embedded image, but only for the name HEX_FILE and the type HEX,
 * and only while the vector is not empty.
 */
#include "tests/support/FakeResource.h"

#include <string_view>

#include "image/Container.h"
#include "image/Packager.h"
#include "platform/Resource.h"

namespace fake {
std::vector<uint8_t> resource = [] {
  std::vector<uint8_t> image = TemplateImage();
  image[container::kVariantOffset] = 'A';
  return image;
}();
}

std::optional<std::span<const uint8_t>> FindResourceBytes(const char* name, const char* type) {
  if (fake::resource.empty() || std::string_view(name) != "HEX_FILE" || std::string_view(type) != "HEX")
    return std::nullopt;
  // The span views the vector's buffer, so it stays valid only until fake::resource is reassigned
  // or resized.
  return std::span<const uint8_t>(fake::resource);
}
