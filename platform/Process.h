#pragma once
#include <string>

// Ends the process at once with the given exit code.
[[noreturn]] void EndProcess(int code);

// Full path of the running executable.
std::string ExecutablePath();

// The current working directory.
std::string CurrentDirectory();
