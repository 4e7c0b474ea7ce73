#pragma once
#include <cstdint>
#include <vector>

namespace fake {
// The embedded image that FindResourceBytes hands out; empty means none. It
// starts as the empty template with variant code 'A', enough for start-up.
extern std::vector<uint8_t> resource;
}  // namespace fake
