/*
 * Starts and drives the updater and a unitsim process for end-to-end cases. UnitSim starts unitsim
 * with its output captured to a file, takes the first output line as the pty path and, when given
 * a Target, maps that path to a COM port; Result later reads the last line of the same file.
 * UpdaterWithImage and UpdaterWithHeaderByte copy the target's updater bytes, patch them at the
 * header FindImageHeader locates, and write the copy into the work directory. UpdaterSession
 * starts a program through the Target, caches its main window id on first lookup, and sends
 * clicks, keys and close requests through xdotool, repeating each until the display shows its
 * effect.
 */
#include "tests/e2e/UpdaterSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "image/Container.h"
#include "image/Packager.h"

using namespace std::chrono_literals;

UnitSim::UnitSim(const TempDir& dir, const std::string& name, std::vector<std::string> options) {
  ProcessOptions process;
  process.args = {MIRVAL_UNITSIM};
  process.args.insert(process.args.end(), options.begin(), options.end());
  outPath_ = dir / (name + ".out");
  process.stdoutPath = outPath_;
  process.stderrPath = dir / (name + ".err");
  process_ = std::make_unique<ChildProcess>(process);
  // Blocks until unitsim has printed a whole first line, its pty path, or 10 s pass; on time-out
  // slave_ stays empty.
  WaitUntil(
      [&] {
        const std::string out = ReadFileText(outPath_);
        if (out.find('\n') == std::string::npos) return false;
        slave_ = out.substr(0, out.find('\n'));
        return true;
      },
      10s);
}

UnitSim::UnitSim(Target& target, int com, const TempDir& dir, const std::string& name,
                 std::vector<std::string> options)
    : UnitSim(dir, name, std::move(options)) {
  // An empty slave_ means unitsim printed no line in time, so no port is mapped.
  if (!slave_.empty()) target.MapPort(com, slave_);
}

std::string UnitSim::Result() const {
  std::string out = ReadFileText(outPath_);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const auto nl = out.rfind('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

std::string UnitSim::Output() const { return ReadFileText(outPath_); }

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes bytes as an executable file in work, named as the target's programs are.
std::string WriteProgram(const Target& target, const TempDir& work, const std::string& stem,
                         const std::vector<uint8_t>& bytes) {
  // The Wine build's copy gets ".exe" and the Linux copy the bare stem, matching how each build's
  // programs are named.
  const std::string path = work / (stem + (target.IsWine() ? ".exe" : ""));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Mode 0755 adds the execute bits so the copy can be started directly.
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

std::string UpdaterWithImage(const Target& target, const TempDir& work, const std::string& hexFile) {
  const std::string image = work / "image.bin";
  int code = -1;
  // A nonzero exit of packhex only fails the check; the code goes on with whatever image.bin
  // holds.
  RunCommand(std::string(MIRVAL_PACKHEX) + " '" + image + "' '" + hexFile + "'", &code);
  EXPECT_EQ(code, 0);
  std::vector<uint8_t> exe = ReadBytes(target.Updater());
  const std::string bytes = ReadFileText(image);
  const auto header = FindImageHeader(exe);
  EXPECT_TRUE(header && bytes.size() == container::kImageSize);
  // The copy is patched only when the header was found and the packed image has exactly kImageSize
  // bytes; otherwise the updater is written back unchanged, so the case still has a program to
  // start.
  if (header && bytes.size() == container::kImageSize)
    std::copy(bytes.begin(), bytes.end(), exe.begin() + static_cast<std::ptrdiff_t>(*header));
  return WriteProgram(target, work, "other_update", exe);
}

std::string UpdaterWithHeaderByte(const Target& target, const TempDir& work, size_t offset,
                                  uint8_t value) {
  std::vector<uint8_t> exe = ReadBytes(target.Updater());
  const auto header = FindImageHeader(exe);
  EXPECT_TRUE(header.has_value());
  // offset counts from the header's start: a header at 4096 with offset 3 changes byte 4099.
  if (header) exe[*header + offset] = value;
  return WriteProgram(target, work, "patched_update", exe);
}

UpdaterSession::UpdaterSession(const XvfbServer& x, const Target& target, const TempDir& work,
                               const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd)
    : x_(x), target_(target), stderrPath_(work / "updater.err") {
  // An empty cwd means the work directory; standard error goes to updater.err, which Stderr and
  // DismissErrorBox read.
  process_ = std::make_unique<ChildProcess>(
      target.Launch(program, args, x, cwd.empty() ? work.Path().string() : cwd, stderrPath_));
}

UpdaterSession::~UpdaterSession() {
  if (process_->Running()) Close();
}

// While main_ is empty, each call waits up to 40 s again for a window of this process whose title
// matches "_update [0-9]"; once found, the id is reused.
std::string UpdaterSession::MainWindow() {
  // Wine takes a few seconds more to start a program than Qt does.
  if (main_.empty()) main_ = x_.WaitForWindow("_update [0-9]", 40s, process_->Pid());
  return main_;
}

void UpdaterSession::PressUpload(UnitSim* unit) {
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty()) << Stderr();
  // The Upload button's middle, in the X window's coordinates: Wine draws
  // the frame and caption of its windows inside the X window.
  const std::string at = target_.IsWine() ? "273 47" : "270 21";
  // A click that reaches a window not yet ready for input is lost, so it is
  // repeated until the press shows: a dialog or an error box. (A repeated
  // click on a window that a modal dialog has disabled does nothing.)
  auto answered = [&] {
    return !x_.FindWindow("^Upload \\(", process_->Pid()).empty() ||
           !x_.FindWindow("^Error$", process_->Pid()).empty() || (unit && !unit->Running());
  };
  // At most three clicks, each followed by up to 5 s of polling every 10 ms; if none is answered
  // the method returns without failing, leaving the check to the caller's next wait.
  for (int attempt = 0; attempt < 3; ++attempt) {
    x_.XdoTool("mousemove --window " + window + " " + at + " click 1");
    if (WaitUntil(answered, std::chrono::seconds(5), std::chrono::milliseconds(10))) return;
  }
}

void UpdaterSession::TypeComPort(const std::string& text) {
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty()) << Stderr();
  // Inside the selector's edit field, left of its button.
  const std::string at = target_.IsWine() ? "60 45" : "57 19";
  // Focus is synced first so the keys reach this window; Home, shift+End and BackSpace clear the
  // field before the text is typed at 20 ms per key.
  x_.XdoTool("windowfocus --sync " + window + " mousemove --window " + window + " " + at +
             " click 1 key Home shift+End BackSpace type --delay 20 '" + text + "'");
}

std::string UpdaterSession::WaitForWindow(const std::string& pattern, std::chrono::seconds timeout) {
  return x_.WaitForWindow(pattern, timeout, process_->Pid());
}

bool UpdaterSession::Gone(const std::string& window) const {
  // Lists the ids of every visible window of the updater's pid, one per line; a window that is
  // merely hidden also counts as gone.
  const std::string visible = x_.XdoTool("search --onlyvisible --all --pid " +
                                         std::to_string(process_->Pid()) + " --name '.*'");
  std::istringstream lines(visible);
  std::string id;
  while (std::getline(lines, id))
    if (id == window) return false;
  return true;
}

bool UpdaterSession::KeyUntilGone(const std::string& window, const std::string& key) {
  // A key that reaches a window before it takes input is lost: pressed
  // again until the window goes.
  for (int attempt = 0; attempt < 4; ++attempt) {
    x_.XdoTool("windowfocus --sync " + window + " key " + key);
    if (WaitUntil([&] { return Gone(window); }, 3s)) return true;
  }
  return false;
}

bool UpdaterSession::CloseUntilGone(const std::string& window) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    x_.CloseWindow(window);
    if (WaitUntil([&] { return Gone(window); }, 3s)) return true;
  }
  return false;
}

std::string UpdaterSession::DismissErrorBox() {
  // Returns a placeholder when no box comes within 30 s, so a comparison with the expected message
  // fails with readable text.
  const std::string box = x_.WaitForWindow("^Error$", 30s, process_->Pid());
  if (box.empty()) return "(no error box)";
  std::string message;
  WaitUntil(
      [&] {
        const std::string err = Stderr();
        // The last "Error: " in standard error is taken, so an earlier error of the same run is
        // not returned; 7 is the length of "Error: ".
        const auto at = err.rfind("Error: ");
        if (at == std::string::npos) return false;
        message = err.substr(at + 7);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return true;
      },
      5s);
  // The box is dismissed even when no message appeared within 5 s, in which case message stays
  // empty.
  KeyUntilGone(box, "Return");
  return message;
}

// Any title starting with "Upload" matches, covering the dialog in each of its steps.
bool UpdaterSession::NoUploadDialog() { return x_.FindWindow("^Upload", process_->Pid()).empty(); }

std::optional<int> UpdaterSession::Close() {
  const std::string window = MainWindow();
  if (!window.empty()) CloseUntilGone(window);
  // The exit code is awaited even when no main window was found; after 20 s the process is killed
  // with signal 9 and nothing is returned.
  auto code = process_->Wait(20s);
  if (!code) process_->Kill(9);
  return code;
}

std::string UpdaterSession::Stderr() const {
  // The Windows program's standard error has CR LF line ends.
  std::string text = ReadFileText(stderrPath_);
  // Removing every CR lets the same expected text match the output of both builds.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::pair<int, int> UpdaterSession::Position(const std::string& window) const {
  const std::string out = x_.XdoTool("getwindowgeometry --shell " + window);
  // A coordinate missing from the output stays -1; rfind at position 0 tests for the "X=" or "Y="
  // prefix.
  int left = -1, top = -1;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("X=", 0) == 0) left = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) top = std::stoi(line.substr(2));
  }
  return {left, top};
}
