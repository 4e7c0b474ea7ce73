// The maker-mode file-name check over arbitrary names: it never reads past the
// name, and every name it accepts yields a well-formed output name.
#include <string>

#include "image/Packager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const int position = CheckHexFileName(name);
  if (position < 0 || position > 19) __builtin_trap();
  if (position != 0) return 0;
  const std::string output = OutputNameFor(name);
  const char variant = VariantOfName(name);
  if (output.size() < 4 || output.compare(output.size() - 4, 4, ".exe") != 0) __builtin_trap();
  if (output.find(name.substr(0, 7)) == std::string::npos) __builtin_trap();
  if (std::string("0123AB").find(variant) == std::string::npos) __builtin_trap();
  return 0;
}
