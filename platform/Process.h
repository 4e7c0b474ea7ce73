#pragma once
#include <string>

// Full path of the running executable.
std::string ExecutablePath();

// A name under which the running executable's own file opens for reading,
// even when its path has changed since the start where the platform allows.
std::string OwnExecutableFile();

// The current working directory.
std::string CurrentDirectory();
