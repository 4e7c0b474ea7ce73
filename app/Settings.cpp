// Placeholder: settings land with their own change.
#include "app/Settings.h"
#include "app/Placement.h"
int32_t ParseProfileInt(std::string_view, int32_t def) { return def; }
int32_t Settings::ReadInteger(const std::string&, const std::string&, int32_t def) const { return def; }
bool Settings::WriteInteger(const std::string&, const std::string&, int32_t) { return true; }
int32_t LoadSettings(const Settings&, WindowGeometry& window, const std::vector<WindowRect>& monitors) {
  FitWindowToMonitor(window, monitors);
  return 0;
}
bool SaveSettings(Settings&, const WindowGeometry&, int32_t) { return true; }
