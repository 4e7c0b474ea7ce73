#pragma once
// Child processes for end-to-end tests: the real updater, unitsim, Xvfb.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProcessOptions {
  std::vector<std::string> args;              // args[0] is the program path
  std::map<std::string, std::string> env;     // added to (or replacing) the parent's
  std::string cwd;                            // empty: the parent's
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
};

class ChildProcess {
 public:
  explicit ChildProcess(const ProcessOptions& options);
  ~ChildProcess();  // kills the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit code once the process has ended within the time, else nothing.
  // A process ended by a signal reports 128 + the signal number.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  void Kill(int signal = 15);

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Runs a shell command and returns its standard output (trailing newline cut).
std::string RunCommand(const std::string& command, int* exitCode = nullptr);

// Polls until predicate() holds or the time is up.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// An X server of its own for a test, on a free display number.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "1920x1080x24");
  ~XvfbServer();
  const std::string& Display() const { return display_; }
  // xdotool with DISPLAY set to this server.
  std::string XdoTool(const std::string& args, int* exitCode = nullptr) const;
  // The first visible window whose name matches the regular expression, of
  // process pid when it is not 0 (so that a window of an earlier program on
  // this server, not yet torn down, is never taken); empty when none.
  std::string FindWindow(const std::string& namePattern, pid_t pid = 0) const;
  // Waits for such a window; returns its id, or empty when none appears in time.
  std::string WaitForWindow(const std::string& namePattern, std::chrono::milliseconds timeout,
                            pid_t pid = 0) const;
  // Asks a window to close as a window manager would (WM_DELETE_WINDOW); a
  // window that is already gone is no error.
  bool CloseWindow(const std::string& windowId) const;
  // Saves a PNG of a window with ImageMagick's import.
  bool Screenshot(const std::string& windowId, const std::string& pngPath) const;

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

#include "tests/support/Process.inl"
