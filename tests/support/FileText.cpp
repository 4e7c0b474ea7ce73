/*
 * Reads and writes whole files in binary mode, so line endings pass through unchanged; writing
 * truncates first, and neither function reports a failure.
 */
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}
