#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/WindowGeometry.h"
#include "platform/WindowRect.h"
#include "serial/SerialPort.h"
#include "upload/Uploadhex.h"

// The upload dialog as the main window drives it for one run.
class UploadDialog : public WindowGeometry {
 public:
  virtual UploadRun& Run() = 0;
  // The port the run talks through: the dialog also runs its handler as soon
  // as a unit byte arrives on it.
  virtual void WatchPort(SerialPort& port) = 0;
  // Shows the dialog modally; returns when it has closed.
  virtual void ShowModal() = 0;
};

// What the main window's logic needs of the window itself.
class MainView : public WindowGeometry {
 public:
  virtual void SetTitle(const std::string& title) = 0;
  // Selects entry index of the COM list; an index outside 0 to 19 selects none,
  // and one above 19 shows its "COMn" in the edit field.
  virtual void SelectComEntry(int32_t index) = 0;
  virtual std::vector<WindowRect> Monitors() const = 0;
  // Pixels per inch that the window is laid out at; its lengths are those of
  // its table (app/Forms.h) scaled from 96 to it.
  virtual int32_t Dpi() const { return forms::kDesignDpi; }
  // A fresh upload dialog owned by the main window, whose run is built with
  // the inputs.
  virtual std::unique_ptr<UploadDialog> CreateUploadDialog(const UploadInputs& inputs) = 0;
};
