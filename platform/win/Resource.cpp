/*
 * Finds a named resource in the running module and returns a view of its bytes, or nothing when it
 * cannot be found or locked.
 */
#include <windows.h>

#include "platform/Resource.h"

std::optional<std::span<const uint8_t>> FindResourceBytes(const char* name, const char* type) {
  HRSRC info = FindResourceA(nullptr, name, type);
  if (!info) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  return std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), SizeofResource(nullptr, info));
}
