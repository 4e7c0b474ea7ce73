#include "tests/e2e/UpdaterSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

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
  WaitUntil(
      [&] {
        const std::string out = ReadFileText(outPath_);
        if (out.find('\n') == std::string::npos) return false;
        slave_ = out.substr(0, out.find('\n'));
        return true;
      },
      10s);
}

std::string UnitSim::Result() const {
  std::string out = ReadFileText(outPath_);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const auto nl = out.rfind('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

std::string UpdaterWithImage(const TempDir& work, const std::string& hexFile) {
  const std::string image = work / "image.bin";
  int code = -1;
  RunCommand(std::string(MIRVAL_PACKHEX) + " '" + image + "' '" + hexFile + "'", &code);
  EXPECT_EQ(code, 0);
  std::ifstream exeIn(MIRVAL_UPDATE, std::ios::binary);
  std::vector<uint8_t> exe{std::istreambuf_iterator<char>(exeIn), {}};
  const std::string bytes = ReadFileText(image);
  const auto header = FindImageHeader(exe);
  EXPECT_TRUE(header && bytes.size() == container::kImageSize);
  if (header && bytes.size() == container::kImageSize)
    std::copy(bytes.begin(), bytes.end(), exe.begin() + static_cast<std::ptrdiff_t>(*header));
  const std::string path = work / "other_update";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  out.close();
  chmod(path.c_str(), 0755);
  return path;
}

UpdaterSession::UpdaterSession(const XvfbServer& x, const ConfigHome& config, const TempDir& work,
                               const std::string& program)
    : x_(x), stderrPath_(work / "updater.err") {
  ProcessOptions options;
  options.args = {program};
  options.env = {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"},
                 {"XDG_CONFIG_HOME", config.Path().string()}};
  options.cwd = work.Path().string();
  options.stderrPath = stderrPath_;
  process_ = std::make_unique<ChildProcess>(options);
}

UpdaterSession::~UpdaterSession() {
  if (process_->Running()) Close();
}

std::string UpdaterSession::MainWindow() {
  if (main_.empty()) main_ = x_.WaitForWindow("_update [0-9]", 20s, process_->Pid());
  return main_;
}

void UpdaterSession::PressUpload(UnitSim* unit) {
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty()) << Stderr();
  // The Upload button's middle, in the window's client coordinates. A click
  // that reaches a window not yet ready for input is lost, so it is repeated
  // until the press shows: a dialog or an error box. (A repeated click on a
  // window that a modal dialog has disabled does nothing.)
  auto answered = [&] {
    return !x_.FindWindow("^Upload \\(", process_->Pid()).empty() ||
           !x_.FindWindow("^Error$", process_->Pid()).empty() || (unit && !unit->Running());
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    x_.XdoTool("mousemove --window " + window + " 270 21 click 1");
    if (WaitUntil(answered, std::chrono::seconds(5), std::chrono::milliseconds(10))) return;
  }
}

std::string UpdaterSession::WaitForWindow(const std::string& pattern, std::chrono::seconds timeout) {
  return x_.WaitForWindow(pattern, timeout, process_->Pid());
}

std::string UpdaterSession::DismissErrorBox() {
  const std::string box = x_.WaitForWindow("^Error$", 20s, process_->Pid());
  if (box.empty()) return "(no error box)";
  std::string message;
  WaitUntil(
      [&] {
        const std::string err = Stderr();
        const auto at = err.rfind("Error: ");
        if (at == std::string::npos) return false;
        message = err.substr(at + 7);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return true;
      },
      5s);
  x_.XdoTool("windowfocus --sync " + box + " key Return");
  WaitUntil([&] { return x_.FindWindow("^Error$", process_->Pid()).empty(); }, 5s);
  return message;
}

bool UpdaterSession::NoUploadDialog() { return x_.FindWindow("^Upload", process_->Pid()).empty(); }

std::optional<int> UpdaterSession::Close() {
  const std::string window = MainWindow();
  if (!window.empty()) x_.CloseWindow(window);
  auto code = process_->Wait(10s);
  if (!code) process_->Kill(9);
  return code;
}

std::string UpdaterSession::Stderr() const { return ReadFileText(stderrPath_); }
