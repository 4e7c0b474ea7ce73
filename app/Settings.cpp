/*
 * Reads and writes integers in the private-profile settings file and keeps the main window's
 * position and COM port there. Text is trimmed, then parsed as hex after 0x or as signed decimal,
 * and any text out of range falls back to the default. COM indices and port numbers convert with
 * wrapping 32-bit arithmetic.
 */
#include "app/Settings.h"

#include <cstdint>
#include <limits>

#include "app/Placement.h"
#include "platform/Profile.h"

namespace {

constexpr char kBlanks[] = " \t\r\n\v\f";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Unsigned arithmetic wraps instead of overflowing: port 1 gives index 0, port 0 gives -1, and
// INT32_MIN gives INT32_MAX.
int32_t ComIndexOf(int32_t portNumber) {
  return static_cast<int32_t>(static_cast<uint32_t>(portNumber) - 1u);
}

int32_t PortNumberOf(int32_t comIndex) {
  return static_cast<int32_t>(static_cast<uint32_t>(comIndex) + 1u);
}

int32_t ParseProfileInt(std::string_view text, int32_t def) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return def;
  // Blanks are cut from both ends; a text of blanks alone already gave def above.
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);

  // Hex needs at least one digit after the prefix. "0x80000000" exceeds INT32_MAX and gives def,
  // so hex cannot express negatives.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    int64_t value = 0;
    for (const char c : text.substr(2)) {
      const int digit = HexDigit(c);
      if (digit < 0) return def;
      value = value * 16 + digit;
      if (value > std::numeric_limits<int32_t>::max()) return def;
    }
    return static_cast<int32_t>(value);
  }

  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A lone sign gives def.
  if (text.empty()) return def;
  // Counted as a negative number so that INT32_MIN is in range.
  int64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return def;
    value = value * 10 - (c - '0');
    // "-2147483648" reaches exactly INT32_MIN and is kept; "2147483648" passes here but fails the
    // positive check below.
    if (value < std::numeric_limits<int32_t>::min()) return def;
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return def;
  }
  return static_cast<int32_t>(value);
}

int32_t Settings::ReadInteger(const std::string& section, const std::string& key,
                              int32_t def) const {
  const auto text = ReadProfileString(fileName_, section, key);
  return text ? ParseProfileInt(*text, def) : def;
}

bool Settings::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  return WriteProfileString(fileName_, section, key, std::to_string(value));
}

int32_t LoadSettings(const Settings& settings, WindowGeometry& window,
                     const std::vector<WindowRect>& monitors) {
  // Each read defaults to the current position, so a missing key leaves the window where it is
  // before fitting.
  window.SetLeft(settings.ReadInteger(kSettingsSection, "Left", window.Left()));
  window.SetTop(settings.ReadInteger(kSettingsSection, "Top", window.Top()));
  FitWindowToMonitor(window, monitors);
  // A missing ComPort reads as 1, which is index 0.
  return ComIndexOf(settings.ReadInteger(kSettingsSection, "ComPort", 1));
}

bool SaveSettings(Settings& settings, const WindowGeometry& window, int32_t comIndex) {
  // The first failed write ends the save, as the file is then out of reach.
  return settings.WriteInteger(kSettingsSection, "Left", window.Left()) &&
         settings.WriteInteger(kSettingsSection, "Top", window.Top()) &&
         settings.WriteInteger(kSettingsSection, "ComPort", PortNumberOf(comIndex));
}
