/*
 * Replaces the platform's error box and monitor query with recorders that tests read and set;
 * Reset() clears the record, restores one 1920x1080 monitor at the origin and drops the hook.
 */
#include "tests/support/FakePlatform.h"

#include "platform/ErrorBox.h"
#include "platform/Monitors.h"

namespace fake {

std::vector<std::string> errorBoxes;
std::vector<WindowRect> monitors{{0, 0, 1920, 1080}};
void (*onErrorBox)(const std::string& text) = nullptr;

void Reset() {
  errorBoxes.clear();
  monitors = {{0, 0, 1920, 1080}};
  onErrorBox = nullptr;
}

}  // namespace fake

void ShowErrorBox(const std::string& text) {
  fake::errorBoxes.push_back(text);
  // The text is recorded before the hook runs, so the hook already finds it in errorBoxes.
  if (fake::onErrorBox) fake::onErrorBox(text);
}

std::vector<WindowRect> MonitorRects() { return fake::monitors; }
