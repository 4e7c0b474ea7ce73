#pragma once
// Read-only, seekable byte stream over the embedded image's bytes.
#include <cstddef>
#include <cstdint>
#include <span>

class ImageStream {
 public:
  explicit ImageStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Moves to an absolute offset; an offset past the end leaves nothing to read.
  void Seek(size_t offset) { pos_ = offset < bytes_.size() ? offset : bytes_.size(); }

  // Reads up to n bytes into out and returns how many were read (0 at the end).
  size_t Read(void* out, size_t n);

  size_t Size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};
