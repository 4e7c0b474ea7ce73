// The real Win32 windows in this process: keyboard focus, Return, the COM
// selector. They need a display (Wine's X11 driver); without one the tests
// are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/Forms.h"
#include "gui/win/Main.h"
#include "gui/win/TUpload.h"
#include "tests/support/FakePlatform.h"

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
    fake::Reset();
  }
  void TearDown() override { DropQuit(); }
};

// Ends a modal loop that Return failed to end, and says so.
bool timedOut = false;
void CALLBACK EndStuckDialog(HWND dialog, UINT, UINT_PTR id, DWORD) {
  KillTimer(dialog, id);
  timedOut = true;
  PostMessageA(dialog, WM_CLOSE, 0, 0);
}

TEST_F(WindowTest, UploadDialogFocusStaysOnCancelAndReturnPressesIt) {
  TUpload dialog(nullptr);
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

}  // namespace
