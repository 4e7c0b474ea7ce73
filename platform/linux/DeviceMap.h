#pragma once
// The device map: which Linux file stands for each Windows name the program
// uses. Lines "NAME = PATH" in "$XDG_CONFIG_HOME/MIRVAL update/devices.conf",
// '#' starts a comment, names match case-insensitively.
#include <istream>
#include <map>
#include <optional>
#include <string>

// $XDG_CONFIG_HOME, or ~/.config when it is unset or empty.
std::string ConfigHome();
std::string DeviceMapPath();

// Entries by upper-cased name. Malformed lines are skipped.
std::map<std::string, std::string> ParseDeviceMap(std::istream& in);

// The mapped path for a name such as "COM7" or "C:", read from the map file
// now (a missing file maps nothing).
std::optional<std::string> MappedDevice(const std::string& name);

// The device for COM port number n: the map's entry, otherwise COM1-COM4
// /dev/ttyS0-3, COM5-COM12 /dev/ttyUSB0-7, COM13-COM20 /dev/ttyACM0-7.
// Nothing for any other number without an entry.
std::optional<std::string> ComPortDevice(int portNumber);
