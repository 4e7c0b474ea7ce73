#pragma once
// The Windows folders that the program's files live in.
#include <string>

// The user's roaming application-data folder (%APPDATA%), created when
// missing; empty when Windows cannot say.
std::string AppDataFolder();

// The Windows directory, where earlier versions kept their settings; empty
// when Windows cannot say.
std::string WindowsFolder();
