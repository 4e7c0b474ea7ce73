/*
 * Serves start-up one fixed embedded image, built once: the template with its variant byte set to
 * 'A', handed out only for the name HEX_FILE and the type HEX.
 */
#include "tests/settings/TestImage.h"

#include <string_view>

#include "image/Container.h"
#include "image/Packager.h"
#include "platform/Resource.h"

const std::vector<uint8_t>& TestImage() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes = TemplateImage();
    bytes[container::kVariantOffset] = 'A';
    return bytes;
  }();
  return image;
}

std::optional<std::span<const uint8_t>> FindResourceBytes(const char* name, const char* type) {
  if (std::string_view(name) != "HEX_FILE" || std::string_view(type) != "HEX") return std::nullopt;
  // The span views a function-local static, which lives until the program ends.
  return std::span<const uint8_t>(TestImage());
}
