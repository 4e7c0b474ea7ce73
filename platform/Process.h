#pragma once
#include <string>

// Ends the process at once with the given exit code.
[[noreturn]] void EndProcess(int code);

// Full path of the running executable.
std::string ExecutablePath();

// A name under which the running executable's own file opens for reading,
// even when its path has changed since the start where the platform allows.
std::string OwnExecutableFile();

// The current working directory.
std::string CurrentDirectory();
