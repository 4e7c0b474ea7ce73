#pragma once
// Opens a file for reading only if it is a regular file. The open never
// blocks: a FIFO that nobody writes to, or a terminal, is refused at once.
#include <string>

enum class RegularOpen { kOk, kMissing, kNotRegular, kFailed };

// A descriptor in blocking mode, or -1 with the reason in result.
int OpenRegularForReading(const std::string& path, RegularOpen& result);
