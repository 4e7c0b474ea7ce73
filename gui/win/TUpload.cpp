#include "gui/win/TUpload.h"

#include <commctrl.h>

#include "gui/win/Controls.h"
#include "gui/win/Dpi.h"
#include "serial/SerialPort.h"
#include "gui/win/Main.h"

namespace {

constexpr char kClassName[] = "TUpload";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr UINT_PTR kTimerId = 1;

}  // namespace

TUpload::TUpload(HWND owner, const UploadInputs& inputs) : run_(*this, inputs) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  RegisterFormClass(kClassName, WindowProc);
  // Laid out at the DPI of the owner's monitor, where Upload places it.
  const int dpi = owner ? WindowDpi(owner) : SystemDpi();
  const SIZE outer = FormOuterSize(forms::kUploadForm, kStyle, 0, dpi);
  handle_ = CreateWindowExA(0, kClassName, forms::kUploadForm.caption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            outer.cx, outer.cy, owner, nullptr, GetModuleHandleA(nullptr), this);
  controls_.LayOut(dpi);  // the controls are placed at it as they are added

  // Created in tab order: Cancel first. Its id IDCANCEL makes Escape press it.
  ButtonCancel = controls_.Add(handle_, forms::kButtonCancel, IDCANCEL);
  ProgressBar = controls_.Add(handle_, forms::kProgressBar);
  LabelInfo = controls_.Add(handle_, forms::kLabelInfo);
  LabelInfo1 = controls_.Add(handle_, forms::kLabelInfo1);
  LabelInfo2 = controls_.Add(handle_, forms::kLabelInfo2);

  // Enabled from creation; ticks arrive once a message loop runs.
  Timer1 = SetTimer(handle_, kTimerId, 1, nullptr);
  Create();
}

TUpload::~TUpload() {
  if (IsWindow(handle_)) {
    KillTimer(handle_, kTimerId);
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

LRESULT CALLBACK TUpload::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return RouteToOwner(hwnd, message, wParam, lParam, &TUpload::handle_, &TUpload::HandleMessage);
}

LRESULT TUpload::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerId && !closed_) Timer1Timer();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL || (LOWORD(wParam) == IDOK && GetFocus() == ButtonCancel)) {
        CloseDialog();
        return 0;
      }
      break;
    case WM_DPICHANGED:
      ApplyDpiChange(handle_, forms::kUploadForm, controls_, wParam, lParam);
      return 0;
    case WM_CLOSE:  // the title bar's close acts as Cancel
      CloseDialog();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(handle_, message, wParam, lParam);
}

void TUpload::Create() { run_.Create(); }

void TUpload::Timer1Timer() {
  // A failed load's box is shown while the dialog is still up; ticks keep
  // arriving meanwhile and do nothing. The dialog closes once it is dismissed.
  const Outcome outcome = run_.Timer1Timer();
  ShowOutcomeBox(outcome);
  if (outcome.ClosesWindow()) CloseDialog();
}

void TUpload::WatchPort(SerialPort& port) {
  port_ = &port;
}

void TUpload::ShowModal() {
  closed_ = false;
  HWND owner = GetWindow(handle_, GW_OWNER);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(handle_, SW_SHOW);
  SetActiveWindow(handle_);
  SetFocus(ButtonCancel);

  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg;
  while (!closed_ && !quit) {
    // Waits for a message or for a unit byte, which the port's background
    // read signals; the timer's ticks come as messages, as before.
    HANDLE arrival = port_ ? reinterpret_cast<HANDLE>(port_->WatchArrival()) : nullptr;
    const DWORD count = arrival ? 1 : 0;
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, arrival ? &arrival : nullptr, INFINITE, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (count == 1 && woke == WAIT_OBJECT_0 && !closed_) Timer1Timer();
    // Then one waiting message. The wait returns at once while more are
    // waiting, and asking for a message when there is none costs a round
    // trip (under Wine also a yield) at every tick. One is taken after a
    // unit byte too, so that a stream of unit bytes cannot keep Cancel from
    // being seen.
    if (!closed_ && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {  // end the dialog and pass the quit on
        quit = true;
        quitCode = msg.wParam;
      } else if (!IsDialogMessageA(handle_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }
  // No background read outlives the dialog; a byte it got stays in the port.
  if (port_) port_->StopWatching();
  KillTimer(handle_, kTimerId);
  closed_ = true;
  // The owner takes input again before the dialog hides, so that it, and not
  // some other program, becomes the active window.
  if (owner) EnableWindow(owner, TRUE);
  ShowWindow(handle_, SW_HIDE);
  if (owner) SetActiveWindow(owner);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

void TUpload::CloseDialog() {
  closed_ = true;
  KillTimer(handle_, kTimerId);
  PostMessageA(handle_, WM_NULL, 0, 0);  // wakes the modal loop to see it
}

void TUpload::SetCaption(const std::string& text) { SetWindowTextA(handle_, text.c_str()); }
void TUpload::SetLabelInfo(const std::string& text) { SetLabelText(LabelInfo, text.c_str()); }
void TUpload::SetLabelInfo1(const std::string& text) { SetLabelText(LabelInfo1, text.c_str()); }
void TUpload::SetLabelInfo2(const std::string& text) { SetLabelText(LabelInfo2, text.c_str()); }
void TUpload::SetProgress(int position) { SendMessageA(ProgressBar, PBM_SETPOS, position, 0); }
