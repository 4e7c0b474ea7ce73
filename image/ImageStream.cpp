/*
 * Reads copy from the held span, each clamped to the bytes left after the position.
 */
#include "image/ImageStream.h"

#include <algorithm>
#include <cstring>

size_t ImageStream::Read(void* out, size_t n) {
  const size_t count = std::min(n, bytes_.size() - pos_);
  if (count != 0) std::memcpy(out, bytes_.data() + pos_, count);
  pos_ += count;
  return count;
}
