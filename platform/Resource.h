#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The embedded image resource that every updater carries: its name, its
// type, and its size in bytes (a 32-byte header and a 131072-byte payload).
inline constexpr char kImageResourceName[] = "HEX_FILE";
inline constexpr char kImageResourceType[] = "HEX";
inline constexpr size_t kImageResourceSize = 131104;

// The bytes of a resource of the running executable, looked up by name and
// type, or nothing when the executable carries no such resource.
std::optional<std::span<const uint8_t>> FindResourceBytes(const char* name, const char* type);
