#include "platform/Paths.h"

// Windows names are the names of the files themselves.
std::string NativePath(const std::string& windowsPath) { return windowsPath; }
