// TempDir of the test support, for the Windows build.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  // Up to 1000 names built from the process id and the tick count plus the attempt are tried,
  // because creation fails on a name that already exists.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const auto candidate = base / ("mirval-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount() + attempt));
    if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}
