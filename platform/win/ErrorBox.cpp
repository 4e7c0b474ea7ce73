#include <windows.h>

#include <cstdio>

#include "platform/ErrorBox.h"

void ShowErrorBox(const std::string& text) {
  // Also on standard error, for a maker-mode run from a console or a script
  // (a GUI program started from Explorer has none, and this does nothing).
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  std::fflush(stderr);
  MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}
