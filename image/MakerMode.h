#pragma once
// Maker mode's command-line work. Both end the process with exit code 0, on
// success and after every error box alike.

// Writes the empty container "free.hex" into the current directory.
[[noreturn]] void WriteTemplate();

// Builds a new updater from a copy of the running executable with the named
// Intel HEX file scrambled into its embedded image.
[[noreturn]] void PackImage(const char* hexFileName);
