#pragma once
#include <string>

// Maps a Windows file name that the program uses ("c:\test_trazon.txt") to
// the file that stands for it on this platform.
std::string NativePath(const std::string& windowsPath);
