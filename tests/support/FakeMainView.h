#pragma once
// Windows as the core's logic sees them, recording what it does to them.
#include <memory>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "platform/WindowRect.h"

namespace fake {
// The monitors the fake main window reports.
inline std::vector<WindowRect> monitors{{0, 0, 1920, 1080}};
inline void ResetMonitors() { monitors = {{0, 0, 1920, 1080}}; }
}  // namespace fake

// A window's outer geometry: its initial position and size, then whatever the
// logic sets.
class FakeWindow : public WindowGeometry {
 public:
  int32_t Left() const override { return left; }
  int32_t Top() const override { return top; }
  int32_t Width() const override { return width; }
  int32_t Height() const override { return height; }
  void SetLeft(int32_t v) override { left = v; }
  void SetTop(int32_t v) override { top = v; }
  void SetWidth(int32_t v) override { width = v; }
  void SetHeight(int32_t v) override { height = v; }
  int32_t left = 300, top = 200, width = 427, height = 183;
};

// The main window: geometry, title, COM selector and dialogs, on the monitors
// of fake::monitors. It creates no real dialog.
class FakeMainView : public MainView {
 public:
  int32_t Left() const override { return window.left; }
  int32_t Top() const override { return window.top; }
  int32_t Width() const override { return window.width; }
  int32_t Height() const override { return window.height; }
  void SetLeft(int32_t v) override { window.left = v; }
  void SetTop(int32_t v) override { window.top = v; }
  void SetWidth(int32_t v) override { window.width = v; }
  void SetHeight(int32_t v) override { window.height = v; }
  void SetTitle(const std::string& text) override { title = text; }
  void SelectComEntry(int32_t index) override { selected.push_back(index); }
  std::vector<WindowRect> Monitors() const override { return fake::monitors; }
  std::unique_ptr<UploadDialog> CreateUploadDialog(const UploadInputs&) override {
    ++dialogsCreated;
    return nullptr;
  }

  FakeWindow window;
  std::string title;
  std::vector<int32_t> selected;
  int dialogsCreated = 0;
};
