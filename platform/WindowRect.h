#pragma once
#include <cstdint>

// Outer window or monitor rectangle in screen pixels; right = left + width.
struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};
