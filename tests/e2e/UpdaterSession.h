#pragma once
// Drives the real updater on a private X server: start it, find its windows,
// press its buttons, read its error boxes, and run unitsim behind a COM port.
// The same calls drive the Linux program and the Windows program under Wine
// (see Target).
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/Target.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

// unitsim as a separate process, its pty mapped to a COM port of the target.
class UnitSim {
 public:
  UnitSim(const TempDir& dir, const std::string& name, std::vector<std::string> options);
  // The same, and COM port com of target leads to it.
  UnitSim(Target& target, int com, const TempDir& dir, const std::string& name,
          std::vector<std::string> options);
  const std::string& Slave() const { return slave_; }
  // Waits for unitsim to end; returns its exit code (nothing on time-out).
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_->Wait(timeout); }
  // Its last line: "RESULT ok blocks=... ".
  std::string Result() const;
  // Everything it printed so far.
  std::string Output() const;
  void Stop() { process_->Kill(); }
  bool Running() { return process_->Running(); }

 private:
  std::string outPath_;
  std::string slave_;
  std::unique_ptr<ChildProcess> process_;
};

// A copy of the target's updater, written into work, whose embedded image is
// the one packhex makes of hexFile (named as maker mode names firmware).
// Returns its path.
std::string UpdaterWithImage(const Target& target, const TempDir& work, const std::string& hexFile);

// A copy of the target's updater with one byte of the image header changed.
std::string UpdaterWithHeaderByte(const Target& target, const TempDir& work, size_t offset,
                                  uint8_t value);

class UpdaterSession {
 public:
  UpdaterSession(const XvfbServer& x, const Target& target, const TempDir& work,
                 const std::string& program, const std::vector<std::string>& args = {},
                 const std::string& cwd = "");
  ~UpdaterSession();

  // The main window's id, once it is up (empty when none came).
  std::string MainWindow();
  // unit: the unit of the run, if any. A run that ends before its dialog is
  // seen (a fast unit) shows itself by the unit's end, and is not pressed again.
  void PressUpload(UnitSim* unit = nullptr);
  // Types text into the COM selector's edit field in place of what it holds.
  void TypeComPort(const std::string& text);
  // Waits for a window of the updater whose name matches.
  std::string WaitForWindow(const std::string& pattern, std::chrono::seconds timeout = std::chrono::seconds(20));
  // Waits for the error box, returns the message it printed, and presses OK.
  std::string DismissErrorBox();
  bool NoUploadDialog();
  // Presses a key in a window of the updater (a dialog, a box) until it goes.
  bool KeyUntilGone(const std::string& window, const std::string& key);
  // Asks a window of the updater to close, as its title bar's close box does,
  // until it goes.
  bool CloseUntilGone(const std::string& window);
  // Closes the main window and returns the exit code.
  std::optional<int> Close();
  // Waits for the program to end by itself.
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_->Wait(timeout); }
  bool Running() { return process_->Running(); }
  pid_t Pid() const { return process_->Pid(); }
  std::string Stderr() const;
  // The window's position on the screen (its outer frame's top left).
  std::pair<int, int> Position(const std::string& window) const;

 private:
  bool Gone(const std::string& window) const;

  const XvfbServer& x_;
  const Target& target_;
  std::string stderrPath_;
  std::unique_ptr<ChildProcess> process_;
  std::string main_;
};
