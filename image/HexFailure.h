#pragma once
// How the Intel HEX loader reports a failure: a positive result packs the
// failure's kind (or the character position of a bad field) into its high
// 16 bits and the line number into its low 16 bits.
#include <cstdint>

inline constexpr int32_t kKindRecordType = 0x5000;
inline constexpr int32_t kKindChecksum = 0x6000;
inline constexpr int32_t kKindAddress = 0x7000;
inline constexpr int32_t kParseNoImage = -1;
inline constexpr int32_t kParseUnexpectedEnd = -3;
