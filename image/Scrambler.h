#pragma once
// Keyed byte transform through which firmware text is stored in the embedded
// image. One process-wide state: reset once at the first payload byte, then
// pass every byte in order.
#include <cstdint>

void ResetScrambler();
uint8_t EncodeByte(uint8_t b);
uint8_t DecodeByte(uint8_t b);
