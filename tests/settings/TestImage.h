#pragma once
#include <cstdint>
#include <vector>

// The image that FindResourceBytes hands the main window in these tests: the
// empty template with variant code 'A', enough for start-up to go through.
const std::vector<uint8_t>& TestImage();
