#pragma once
#include <cstdint>
#include <vector>

namespace fake {
// The embedded image that FindResourceBytes hands out; empty means none.
extern std::vector<uint8_t> resource;
}  // namespace fake
