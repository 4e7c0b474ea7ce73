#pragma once
// The main window (Win32): holds the controls and forwards their events to
// MainController.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainController.h"
#include "app/MainView.h"
#include "gui/win/Controls.h"
#include "gui/win/WinGeometry.h"

class TForm1 : public MainView {
 public:
  // Builds the window and its controls, then runs CreateForm; the window is
  // not shown yet.
  explicit TForm1(std::vector<std::string> args);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return handle_; }
  MainController& Controller() { return controller_; }
  // The exit code when start-up ended the program (its box already shown):
  // the window is then never shown.
  std::optional<int> ExitAtStart() const { return exitAtStart_; }

  // MainView
  MIRVAL_WIN_GEOMETRY(handle_)
  void SetTitle(const std::string& title) override;
  void SelectComEntry(int32_t index) override;
  std::vector<WindowRect> Monitors() const override;
  int32_t Dpi() const override { return controls_.Dpi(); }
  std::unique_ptr<UploadDialog> CreateUploadDialog(const UploadInputs& inputs) override;

  HWND ButtonUpload = nullptr;
  HWND ComboBoxComPort = nullptr;
  HWND LabelInfo1 = nullptr;
  HWND LabelInfo2 = nullptr;
  HWND LabelInfo3 = nullptr;
  HWND Bevel1 = nullptr;
  HWND Bevel2 = nullptr;
  HWND Bevel3 = nullptr;
  HWND Bevel4 = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateForm();
  void CloseForm();
  void ComChange(WORD notification);
  void Upload();

  // Lays the window out again when its monitor's DPI is not the one it was
  // opened at.
  void FitToDpi();

  HWND handle_ = nullptr;
  HWND lastFocus_ = nullptr;
  FormControls controls_;
  MainController controller_;
  std::optional<int> exitAtStart_;
};

// Shows the outcome's error box, if it has one; returns when it is dismissed.
void ShowOutcomeBox(const Outcome& outcome);
