#pragma once
// The settings file: integers by section and key in a private-profile file,
// and the main window's position and COM port kept in it between runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/WindowGeometry.h"
#include "platform/WindowRect.h"

inline constexpr char kSettingsFileName[] = "MIRVAL update.ini";
inline constexpr char kSettingsSection[] = "BOOTLOADER";

// A decimal integer with an optional sign, or a hexadecimal one after "0x" or
// "0X"; anything else gives def.
int32_t ParseProfileInt(std::string_view text, int32_t def);

// The port number and the COM index differ by one in 32-bit two's complement:
// the port number INT32_MIN stands for the COM index INT32_MAX and back, so
// every stored value survives a save unchanged and nothing overflows.
int32_t ComIndexOf(int32_t portNumber);
int32_t PortNumberOf(int32_t comIndex);

class Settings {
 public:
  explicit Settings(std::string fileName) : fileName_(std::move(fileName)) {}
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // False when the file could not be written.
  bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// Restores the main window's position, fits it to a monitor and returns the
// COM index read from the file.
int32_t LoadSettings(const Settings& settings, WindowGeometry& window,
                     const std::vector<WindowRect>& monitors);

// Writes the window's position and the COM index plus 1. Returns false when
// the file could not be written; the caller shows "Unable to write to %s".
bool SaveSettings(Settings& settings, const WindowGeometry& window, int32_t comIndex);
