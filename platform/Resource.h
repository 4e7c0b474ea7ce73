#pragma once
#include <cstdint>
#include <optional>
#include <span>

// The bytes of a resource of the running executable, looked up by name and
// type, or nothing when the executable carries no such resource.
std::optional<std::span<const uint8_t>> FindResourceBytes(const char* name, const char* type);
