#pragma once
// Layout of the embedded image: a 32-byte header (marker text, date code,
// variant code) followed by the payload area of scrambled Intel HEX text.
#include <cstddef>
#include <cstdint>

#include "platform/Resource.h"

namespace container {

inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kPayloadSize = 131072;
inline constexpr size_t kImageSize = kHeaderSize + kPayloadSize;  // 131104
static_assert(kImageSize == kImageResourceSize);
inline constexpr size_t kMarkerLength = 25;
inline constexpr size_t kDateOffset = 25;
inline constexpr size_t kDateLength = 6;
inline constexpr size_t kVariantOffset = 31;
inline constexpr size_t kPayloadOffset = 32;

// The program's own 34-character marker literal. Its first 25 characters are
// the marker text; the packager tells this copy from a real header by the two
// 'x' at offsets 31 and 32. The marker text must never stand anywhere else in
// the executable, so it is only ever taken from here.
extern const char kMarkerLiteral[35];

}  // namespace container
