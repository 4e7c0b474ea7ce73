#pragma once
// Drives the real updater on a private X server: start it, find its windows,
// press its buttons, read its error boxes, and run unitsim behind a COM port.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

// unitsim as a separate process, its pty mapped to a COM name.
class UnitSim {
 public:
  UnitSim(const TempDir& dir, const std::string& name, std::vector<std::string> options);
  const std::string& Slave() const { return slave_; }
  // Waits for unitsim to end; returns its exit code (nothing on time-out).
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_->Wait(timeout); }
  // Its last line: "RESULT ok blocks=... ".
  std::string Result() const;
  void Stop() { process_->Kill(); }
  bool Running() { return process_->Running(); }

 private:
  std::string outPath_;
  std::string slave_;
  std::unique_ptr<ChildProcess> process_;
};

// A copy of the updater, written into work, whose embedded image is the one
// packhex makes of hexFile (named as maker mode names firmware). Returns its path.
std::string UpdaterWithImage(const TempDir& work, const std::string& hexFile);

class UpdaterSession {
 public:
  UpdaterSession(const XvfbServer& x, const ConfigHome& config, const TempDir& work,
                 const std::string& program);
  ~UpdaterSession();

  // The main window's id, once it is up.
  std::string MainWindow();
  // unit: the unit of the run, if any. A run that ends before its dialog is
  // seen (a fast unit) shows itself by the unit's end, and is not pressed again.
  void PressUpload(UnitSim* unit = nullptr);
  // Waits for a window of the updater whose name matches.
  std::string WaitForWindow(const std::string& pattern, std::chrono::seconds timeout = std::chrono::seconds(20));
  // Waits for the error box, returns the message it printed, and presses OK.
  std::string DismissErrorBox();
  bool NoUploadDialog();
  std::optional<int> Close();
  std::string Stderr() const;

 private:
  const XvfbServer& x_;
  std::string stderrPath_;
  std::unique_ptr<ChildProcess> process_;
  std::string main_;
};
