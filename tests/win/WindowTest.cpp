// The real Win32 windows in this process: keyboard focus, Return, the COM
// selector, and the layout at 96 and 144 DPI. They need a display (Wine's X11
// driver); without one the tests are skipped. The program links the updater's
// own resources, manifest included, so it is DPI-aware as the updater is.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/Forms.h"
#include "gui/win/Dpi.h"
#include "gui/win/Main.h"
#include "gui/win/TUpload.h"
#include "image/ImageStream.h"
#include "image/Packager.h"
#include "tests/support/UploadFakes.h"

namespace {

bool CanCreateWindows() {
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return false;
  DestroyWindow(probe);
  return true;
}

// Takes the WM_QUIT that a destroyed main window leaves, so that the next
// modal loop of this thread does not end at once.
void DropQuit() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanCreateWindows()) GTEST_SKIP() << "no display";
  }
  void TearDown() override { DropQuit(); }

  // What an upload dialog is built with; the tests here run no upload.
  ScriptPort port;
  std::vector<uint8_t> image = TemplateImage();
  ImageStream stream{image};
  UploadInputs inputs{stream, 'A', port};
};

// Ends a modal loop that Return failed to end, and says so.
bool timedOut = false;
void CALLBACK EndStuckDialog(HWND dialog, UINT, UINT_PTR id, DWORD) {
  KillTimer(dialog, id);
  timedOut = true;
  PostMessageA(dialog, WM_CLOSE, 0, 0);
}

TEST_F(WindowTest, UploadDialogFocusStaysOnCancelAndReturnPressesIt) {
  TUpload dialog(nullptr, inputs);
  // The progress bar takes no focus: Tab from Cancel comes back to Cancel.
  EXPECT_FALSE(GetWindowLongPtrA(dialog.ProgressBar, GWL_STYLE) & WS_TABSTOP);
  EXPECT_EQ(GetNextDlgTabItem(dialog.Handle(), dialog.ButtonCancel, FALSE), dialog.ButtonCancel);

  timedOut = false;
  SetTimer(dialog.Handle(), 77, 5000, EndStuckDialog);
  PostMessageA(dialog.ButtonCancel, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageA(dialog.ButtonCancel, WM_KEYUP, VK_RETURN, 0xC0000001);
  dialog.ShowModal();  // Cancel has the focus when the dialog shows
  KillTimer(dialog.Handle(), 77);
  EXPECT_FALSE(timedOut) << "Return on the focused Cancel did not close the dialog";
}

TEST_F(WindowTest, ComSelectorTakesATypedPortBeyondTheList) {
  TForm1 form({});
  EXPECT_EQ(SendMessageA(form.ComboBoxComPort, CB_GETITEMHEIGHT, 0, 0), 13) << "list entries' height";
  EXPECT_TRUE(GetWindowLongPtrA(form.ButtonUpload, GWL_STYLE) & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongPtrA(form.ComboBoxComPort, GWL_STYLE) & WS_TABSTOP);

  // Typed into the edit field, as the keyboard does it.
  HWND edit = GetWindow(form.ComboBoxComPort, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  for (char c : std::string("com27")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 1);
  EXPECT_EQ(form.Controller().ComIndex, 26);
  SendMessageA(edit, WM_CHAR, 'x', 1);
  EXPECT_EQ(form.Controller().ComIndex, -1);

  // A stored port beyond the list shows in the edit field, with no entry chosen.
  form.SelectComEntry(26);
  char text[32] = {};
  GetWindowTextA(form.ComboBoxComPort, text, sizeof text);
  EXPECT_STREQ(text, "COM27");
  EXPECT_EQ(SendMessageA(form.ComboBoxComPort, CB_GETCURSEL, 0, 0), CB_ERR);
  form.SelectComEntry(2);
  GetWindowTextA(form.ComboBoxComPort, text, sizeof text);
  EXPECT_STREQ(text, "COM3");
}

// --- Layout at a DPI. The system DPI is read when a program starts, so the
// layout tests run in a second copy of this program, started with Wine's DPI
// setting (the user's LogPixels) changed for it.

constexpr char kDpiVariable[] = "MIRVAL_EXPECT_DPI";
constexpr char kDesktopKey[] = "Control Panel\\Desktop";

// Starts this program with only the DpiLayout tests and LogPixels set to dpi;
// returns its exit code. The setting is put back afterwards.
int RunLayoutTestsAtDpi(int dpi) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return -1;
  DWORD saved = 0, size = sizeof saved, type = 0;
  const bool hadValue = RegQueryValueExA(key, "LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&saved),
                                         &size) == ERROR_SUCCESS && type == REG_DWORD;
  const DWORD value = static_cast<DWORD>(dpi);
  RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);

  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = std::string("\"") + self + "\" --gtest_filter=DpiLayout.*";
  SetEnvironmentVariableA(kDpiVariable, std::to_string(dpi).c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  DWORD exitCode = static_cast<DWORD>(-1);
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
      GetExitCodeProcess(process.hProcess, &exitCode);
    else
      TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  SetEnvironmentVariableA(kDpiVariable, nullptr);

  if (hadValue)
    RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), sizeof saved);
  else
    RegDeleteValueA(key, "LogPixels");
  RegCloseKey(key);
  return static_cast<int>(exitCode);
}

TEST_F(WindowTest, BothWindowsLayOutAt96And144Dpi) {
  for (int dpi : {96, 144}) EXPECT_EQ(RunLayoutTestsAtDpi(dpi), 0) << "layout at " << dpi << " DPI";
}

// A child's rectangle in its parent's client coordinates.
RECT InParent(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int FontHeight(HWND control) {
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return -font.lfHeight;
}

// Every length of the table times dpi / 96, within a pixel; labels are placed
// by the table and sized by their text, in the table's font scaled.
void ExpectLaidOut(HWND window, const forms::Form& form,
                   const std::vector<std::pair<HWND, const forms::Control*>>& controls, int dpi) {
  const double scale = dpi / 96.0;
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_NEAR(client.right, form.clientWidth * scale, 1.0) << form.name;
  EXPECT_NEAR(client.bottom, form.clientHeight * scale, 1.0) << form.name;
  for (const auto& [handle, control] : controls) {
    SCOPED_TRACE(std::string(form.name) + "." + control->name);
    const RECT r = InParent(handle);
    EXPECT_NEAR(r.left, control->rect.left * scale, 1.0);
    EXPECT_NEAR(r.top, control->rect.top * scale, 1.0);
    if (control->kind == forms::Kind::kLabel) {
      EXPECT_NEAR(FontHeight(handle), control->font.height * scale, 1.0);
      EXPECT_GE(r.bottom - r.top, control->font.height * scale);
      continue;
    }
    EXPECT_NEAR(r.right - r.left, control->rect.width * scale, 1.0);
    EXPECT_NEAR(r.bottom - r.top, control->rect.height * scale, 1.0);  // a list: closed
    if (control->kind == forms::Kind::kButton || control->kind == forms::Kind::kComboBox) {
      EXPECT_NEAR(FontHeight(handle), control->font.height * scale, 1.0);
    }
    if (control->itemHeight > 0) {
      EXPECT_NEAR(SendMessageA(handle, CB_GETITEMHEIGHT, 0, 0), control->itemHeight * scale, 1.0);
    }
  }
}

std::vector<std::pair<HWND, const forms::Control*>> ControlsOf(const TForm1& form) {
  return {{form.ButtonUpload, &forms::kButtonUpload}, {form.ComboBoxComPort, &forms::kComboBoxComPort},
          {form.LabelInfo1, &forms::kLabelStep1},     {form.LabelInfo2, &forms::kLabelStep2},
          {form.LabelInfo3, &forms::kLabelStep3},     {form.Bevel1, &forms::kBevel1},
          {form.Bevel2, &forms::kBevel2},             {form.Bevel3, &forms::kBevel3},
          {form.Bevel4, &forms::kBevel4}};
}

std::vector<std::pair<HWND, const forms::Control*>> ControlsOf(const TUpload& dialog) {
  return {{dialog.ButtonCancel, &forms::kButtonCancel}, {dialog.ProgressBar, &forms::kProgressBar},
          {dialog.LabelInfo, &forms::kLabelInfo},       {dialog.LabelInfo1, &forms::kLabelInfo1},
          {dialog.LabelInfo2, &forms::kLabelInfo2}};
}

class DpiLayout : public WindowTest {
 protected:
  void SetUp() override {
    const char* expected = std::getenv(kDpiVariable);
    if (!expected) GTEST_SKIP() << "run by BothWindowsLayOutAt96And144Dpi";
    dpi = std::atoi(expected);
    WindowTest::SetUp();
  }
  int dpi = 96;
};

TEST_F(DpiLayout, MainWindowAndUploadDialogAreScaledFromTheirTables) {
  TForm1 form({});
  ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
  ASSERT_EQ(WindowDpi(form.Handle()), dpi) << "the manifest's DPI awareness";
  ExpectLaidOut(form.Handle(), forms::kMainForm, ControlsOf(form), dpi);

  TUpload dialog(form.Handle(), inputs);
  ExpectLaidOut(dialog.Handle(), forms::kUploadForm, ControlsOf(dialog), dpi);
  // The upload dialog drops 60 pixels (scaled) below the main window's top.
}

TEST_F(DpiLayout, MovingToAMonitorOfAnotherDpiLaysTheWindowOutAgain) {
  if (dpi != 96) GTEST_SKIP() << "from 96 DPI";
  TForm1 form({});
  // As the system tells a window that moved onto a 144-DPI monitor.
  RECT suggested{100, 100, 100 + 640, 100 + 260};
  SendMessageA(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT outer{};
  GetWindowRect(form.Handle(), &outer);
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.top, 100);
  EXPECT_EQ(form.Dpi(), 144);
  const RECT button = InParent(form.ButtonUpload);
  EXPECT_EQ(button.left, 204);
  EXPECT_EQ(button.right - button.left, 401);
  EXPECT_EQ(FontHeight(form.LabelInfo1), 29);
  EXPECT_EQ(SendMessageA(form.ComboBoxComPort, CB_GETITEMHEIGHT, 0, 0), 20);
}

}  // namespace
