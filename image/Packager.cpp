#include "image/Packager.h"

#include <algorithm>
#include <cstring>

#include "image/Container.h"
#include "image/Scrambler.h"
#include "text/Texts.h"

namespace {

// Character at position pos (from 1), or nothing past the end of the name.
std::optional<signed char> At(const std::string& name, size_t pos) {
  if (pos == 0 || pos > name.size()) return std::nullopt;
  return static_cast<signed char>(name[pos - 1]);
}

bool IsMirvalForm(const std::string& name) {
  return At(name, 9) == 'm' && At(name, 10) == 'i' && At(name, 11) == 'r';
}

// The output name takes characters 1 to 7 and then these, per form.
constexpr size_t kMirvalTailFirst = 15, kMirvalTailLast = 18;
constexpr size_t kQormTailFirst = 14, kQormTailLast = 19;
constexpr size_t kOutputHeadLast = 7;

// A character that Windows or Linux refuses in a file name: path separators,
// the characters Windows reserves, and control characters.
bool IsUnsafeInFileName(signed char c) {
  return (c >= 0 && c < 0x20) || c == 0x7F || (c != 0 && std::strchr("/\\:*?\"<>|", c) != nullptr);
}

}  // namespace

int CheckHexFileName(const std::string& name) {
  int failed = 0;
  auto test = [&](size_t pos, auto ok) {
    const auto c = At(name, pos);
    if (!c || !ok(*c)) failed = static_cast<int>(pos);
  };
  auto is = [](char want) { return [want](signed char c) { return c == want; }; };

  for (size_t pos = 1; pos <= 6; ++pos) test(pos, [](signed char c) { return c >= '0' && c <= '9'; });
  test(7, [](signed char c) { return c >= 0x61; });  // up to 0x7F: signed
  test(8, [](signed char c) { return c == '_' || c == '+'; });
  // Every character that goes into the output name must be one that both
  // systems take in a file name; the highest such position is reported.
  auto testOutputChars = [&](size_t first, size_t last) {
    for (size_t pos = 1; pos <= last; ++pos) {
      if (pos > kOutputHeadLast && pos < first) continue;
      const auto c = At(name, pos);
      if (c && IsUnsafeInFileName(*c)) failed = std::max(failed, static_cast<int>(pos));
    }
  };
  if (IsMirvalForm(name)) {
    testOutputChars(kMirvalTailFirst, kMirvalTailLast);
    // The output name reads up to character 18, so a shorter name is refused
    // at its first missing position.
    if (name.size() < kMirvalTailLast) failed = static_cast<int>(name.size() + 1);
    return failed;
  }
  const char* qorm = "QORM6";
  for (size_t k = 0; k < 5; ++k) test(9 + k, is(qorm[k]));
  test(14, is('_'));
  test(15, is('v'));
  test(16, is('8'));
  test(17, is('0'));
  test(18, is('_'));
  test(19, [](signed char c) { return c != 0 && std::strchr("B0123", c) != nullptr; });
  testOutputChars(kQormTailFirst, kQormTailLast);
  return failed;
}

char VariantOfName(const std::string& name) { return IsMirvalForm(name) ? 'A' : name.at(18); }

std::string OutputNameFor(const std::string& name) {
  const char variant = VariantOfName(name);
  // As the title names the product ('0', and 'B'), but for the 'A' form.
  const char* prefix = variant == 'A' ? texts::kProductMirval : texts::TitleProductName(variant);
  const bool mirval = variant == 'A';
  const size_t first = mirval ? kMirvalTailFirst : kQormTailFirst;
  const size_t last = mirval ? kMirvalTailLast : kQormTailLast;
  return std::string(prefix) + "_" + name.substr(0, 7) + name.substr(first - 1, last - first + 1) +
         ".exe";
}

std::vector<uint8_t> TemplateImage() {
  std::vector<uint8_t> image(container::kImageSize, 0);
  std::memcpy(image.data(), container::kMarkerLiteral, container::kHeaderSize);
  image[container::kDateOffset] = 0;
  return image;
}

std::optional<size_t> FindImageHeader(std::span<const uint8_t> exe) {
  // Only a header with its whole payload area inside the file counts, so that
  // embedding never writes past the end of the copy.
  if (exe.size() < container::kImageSize) return std::nullopt;
  for (size_t p = 0; p + container::kImageSize <= exe.size(); ++p) {
    const uint8_t* at = exe.data() + p;
    if (std::memcmp(at, container::kMarkerLiteral, container::kMarkerLength) != 0) continue;
    if (at[31] == 'x' && at[32] == 'x') continue;  // the program's own literal
    return p;
  }
  return std::nullopt;
}

EmbedResult EmbedImage(std::span<uint8_t> exe, std::span<const uint8_t> hex, char variant,
                       const std::string& name) {
  if (hex.size() > container::kPayloadSize) return EmbedResult::kTooLarge;
  const auto header = FindImageHeader(exe);
  if (!header) return EmbedResult::kNoHeader;
  uint8_t* image = exe.data() + *header;
  image[container::kVariantOffset] = static_cast<uint8_t>(variant);
  for (size_t k = 0; k < container::kDateLength; ++k)
    image[container::kDateOffset + k] = k < name.size() ? static_cast<uint8_t>(name[k]) : 0;
  ResetScrambler();
  for (size_t k = 0; k < hex.size(); ++k) image[container::kPayloadOffset + k] = EncodeByte(hex[k]);
  return EmbedResult::kOk;
}
