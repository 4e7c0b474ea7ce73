/*
 * Starts and reaps child processes and runs shell commands for end-to-end tests. ChildProcess
 * forks with a merged environment and redirected standard files, and caches the exit status the
 * first time Running() sees the child end; Wait, Kill and the destructor all go through Running().
 * XvfbServer runs Xvfb as such a child, learns its display through a pipe, and drives windows with
 * xdotool, import and Xlib.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

ChildProcess::ChildProcess(const ProcessOptions& options) {
  std::vector<std::string> envStrings;
  // Inherited entries whose key the options name are dropped, then the options' entries are
  // appended, so DISPLAY=:0 inherited and DISPLAY=:5 given leaves only DISPLAY=:5.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (!options.env.count(key)) envStrings.push_back(entry);
  }
  for (const auto& [key, value] : options.env) envStrings.push_back(key + "=" + value);
  std::vector<char*> argv, envp;
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The output files are truncated before the child exists, so that a caller
  // reading them never sees what an earlier process left there.
  auto openOutput = [&](const std::string& path) {
    // The parent opens the file before the child changes directory, so a relative path is joined
    // to cwd here: /tmp/x and out.txt give /tmp/x/out.txt.
    const bool relative = !path.empty() && path[0] != '/' && !options.cwd.empty();
    const std::string full = relative ? options.cwd + "/" + path : path;
    return open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = openOutput(options.stdoutPath);
  const int err = openOutput(options.stderrPath);
  if (in < 0 || out < 0 || err < 0) {
    for (const int fd : {in, out, err})
      if (fd >= 0) close(fd);
    throw std::runtime_error("cannot open the child's standard files");
  }

  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // Exit codes 126 and 127 report a failed chdir or execve to the parent.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // dup2 clears close-on-exec on descriptors 0 to 2, so these survive execve while the originals
    // close.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  for (const int fd : {in, out, err}) close(fd);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  // SIGKILL, then up to five seconds of waiting, so that the child is reaped.
  if (Running()) {
    Kill(SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  WaitUntil([this] { return !Running(); }, timeout, std::chrono::milliseconds(5));
  return exitCode_;
}

bool ChildProcess::Running() {
  // Once reaped, the status is cached, because the pid cannot be waited for a second time.
  if (exitCode_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  if (done == pid_) {
    // A death by signal maps to 128 plus its number, so SIGKILL gives 137; a waitpid error records
    // -1 and counts as ended.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    exitCode_ = -1;
  }
  return false;
}

void ChildProcess::Kill(int signal) {
  // Only a child not yet reaped is signalled.
  if (Running()) kill(pid_, signal);
}

std::string RunCommand(const std::string& command, int* exitCode) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (exitCode) *exitCode = -1;
    return output;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal, or a shell that cannot start, reports -1; below, every trailing
  // newline is cut, not only one.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

XvfbServer::XvfbServer(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string fdPath = "/proc/self/fd/" + std::to_string(fds[1]);
  // Xvfb writes its display number to the descriptor given with -displayfd.
  // -noreset: without it the server resets when its last client goes, and a
  // program started right then cannot connect.
  ProcessOptions options;
  options.args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                  "-nolisten", "tcp", "-noreset"};
  server_.emplace(options);
  // The parent's write end must close, or the read below never sees end of file when Xvfb exits
  // without writing its number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  // A line such as 5 gives the display :5.
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (server_) {
    // A server still running after five seconds gets SIGKILL from the ChildProcess destructor when
    // server_ goes.
    server_->Kill(SIGTERM);
    server_->Wait(std::chrono::seconds(5));
  }
}

std::string XvfbServer::XdoTool(const std::string& args, int* exitCode) const {
  return RunCommand("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null", exitCode);
}

std::string XvfbServer::FindWindow(const std::string& namePattern, pid_t pid) const {
  // With a pid, xdotool must match both the name and the owner; head keeps only the first id.
  const std::string owner = pid ? "--all --pid " + std::to_string(pid) + " " : "";
  return XdoTool("search --onlyvisible " + owner + "--name '" + namePattern + "' | head -n 1");
}

std::string XvfbServer::WaitForWindow(const std::string& namePattern,
                                      std::chrono::milliseconds timeout, pid_t pid) const {
  std::string id;
  WaitUntil(
      [&] {
        // Polled every 50 ms; on time-out, id keeps the last result, which is empty.
        id = FindWindow(namePattern, pid);
        return !id.empty();
      },
      timeout, std::chrono::milliseconds(50));
  return id;
}

bool XvfbServer::Screenshot(const std::string& windowId, const std::string& pngPath) const {
  int code = 0;
  RunCommand("DISPLAY=" + display_ + " import -window " + windowId + " '" + pngPath + "' 2>/dev/null",
             &code);
  return code == 0;
}

bool XvfbServer::CloseWindow(const std::string& windowId) const {
  // Xlib's default handler ends the process on any error, such as a window
  // destroyed between the search and the send.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  ::Display* x = XOpenDisplay(display_.c_str());
  if (!x) return false;
  const Window window = std::stoul(windowId);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask, the event goes to the client that created the window; XSync waits for the
  // server before the display closes.
  const Status sent = XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return sent != 0;
}
