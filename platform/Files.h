#pragma once
// Opening the files the program only reads (the marker file, a HEX file).
#include <cstdio>
#include <string>

// Opens a regular file for binary reading ("rb"). Anything else (a folder, a
// FIFO, a device) is refused without waiting on it: nullptr, as for a file
// that does not exist.
std::FILE* OpenRegularFile(const std::string& path);
