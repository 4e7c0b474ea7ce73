#pragma once
// The upload dialog (Win32): holds the controls and the timer, and forwards
// the timer's ticks to the upload run; its modal loop also runs the same
// handler as soon as a unit byte has arrived on the port.
#include <windows.h>

#include <memory>

#include "app/MainView.h"
#include "gui/win/Controls.h"
#include "gui/win/WinGeometry.h"
#include "upload/UploadView.h"
#include "upload/Uploadhex.h"

class SerialPort;

class TUpload : public UploadDialog, public UploadView {
 public:
  // The run is built with the inputs, which the main window lends for the run.
  TUpload(HWND owner, const UploadInputs& inputs);
  ~TUpload() override;
  TUpload(const TUpload&) = delete;
  TUpload& operator=(const TUpload&) = delete;

  HWND Handle() const { return handle_; }

  // UploadDialog
  MIRVAL_WIN_GEOMETRY(handle_)
  UploadRun& Run() override { return run_; }
  void WatchPort(SerialPort& port) override;
  // Disables the owner, shows the dialog and runs its message loop until the
  // dialog closes; Cancel, Escape and the title bar's close all end it.
  void ShowModal() override;

  // UploadView
  void SetCaption(const std::string& text) override;
  void SetLabelInfo(const std::string& text) override;
  void SetLabelInfo1(const std::string& text) override;
  void SetLabelInfo2(const std::string& text) override;
  void SetProgress(int position) override;
  // The dialog's own close: ends the modal loop once the current handler has returned; the timer
  // stops at once, so nothing more reaches the unit.
  void CloseDialog();

  HWND ButtonCancel = nullptr;
  HWND ProgressBar = nullptr;
  HWND LabelInfo = nullptr;
  UINT_PTR Timer1 = 0;
  HWND LabelInfo1 = nullptr;
  HWND LabelInfo2 = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Create();
  void Timer1Timer();

  HWND handle_ = nullptr;
  FormControls controls_;
  bool closed_ = false;
  UploadRun run_;
  SerialPort* port_ = nullptr;
};
