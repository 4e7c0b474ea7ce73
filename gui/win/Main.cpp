#include "gui/win/Main.h"

#include "gui/win/Controls.h"
#include "gui/win/Dpi.h"
#include "platform/ErrorBox.h"
#include "platform/Monitors.h"
#include "gui/win/TUpload.h"

namespace {

constexpr char kClassName[] = "TForm1";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr int kIdUpload = 100;
constexpr int kIdComPort = 101;

}  // namespace

void ShowOutcomeBox(const Outcome& outcome) {
  if (outcome.errorBox) ShowErrorBox(*outcome.errorBox);
}

TForm1::TForm1(std::vector<std::string> args) : controller_(*this, std::move(args)) {
  RegisterFormClass(kClassName, WindowProc);
  // Opened at the system's DPI; laid out again below if its monitor has another.
  const SIZE outer = FormOuterSize(forms::kMainForm, kStyle, 0, SystemDpi());
  handle_ = CreateWindowExA(0, kClassName, forms::kMainForm.caption, kStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                            GetModuleHandleA(nullptr), this);
  controls_.LayOut(SystemDpi());  // the controls are placed at it as they are added

  // Created in tab order: the button first, then the COM selector.
  ButtonUpload = controls_.Add(handle_, forms::kButtonUpload, kIdUpload);
  ComboBoxComPort = controls_.Add(handle_, forms::kComboBoxComPort, kIdComPort);
  for (int32_t index = 0; index < kComPortCount; ++index)
    SendMessageA(ComboBoxComPort, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(ComEntryText(index).c_str()));
  SetWindowTextA(ComboBoxComPort, forms::kComboBoxComPort.caption);

  LabelInfo1 = controls_.Add(handle_, forms::kLabelStep1);
  LabelInfo2 = controls_.Add(handle_, forms::kLabelStep2);
  LabelInfo3 = controls_.Add(handle_, forms::kLabelStep3);
  Bevel1 = controls_.Add(handle_, forms::kBevel1);
  Bevel2 = controls_.Add(handle_, forms::kBevel2);
  Bevel3 = controls_.Add(handle_, forms::kBevel3);
  Bevel4 = controls_.Add(handle_, forms::kBevel4);
  FitToDpi();

  SetFocus(ButtonUpload);
  CreateForm();
}

void TForm1::FitToDpi() {
  const int dpi = WindowDpi(handle_);
  if (dpi == controls_.Dpi()) return;
  const SIZE outer = FormOuterSize(forms::kMainForm, kStyle, 0, dpi);
  SetWindowPos(handle_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  controls_.LayOut(dpi);
}

TForm1::~TForm1() {
  if (IsWindow(handle_)) {
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return RouteToOwner(hwnd, message, wParam, lParam, &TForm1::handle_, &TForm1::HandleMessage);
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdUpload && HIWORD(wParam) == BN_CLICKED) {
        Upload();
        return 0;
      }
      if (LOWORD(wParam) == IDOK && GetFocus() == ButtonUpload) {
        Upload();  // Return on the focused button presses it
        return 0;
      }
      if (LOWORD(wParam) == kIdComPort) {
        ComChange(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // Like a dialog, the window gives the focus back to the control that
      // had it, so that the keyboard goes on where it was (after an upload,
      // to the Upload button).
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(handle_, focus)) lastFocus_ = focus;
      } else if (!HIWORD(wParam)) {
        SetFocus(lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : ButtonUpload);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      ApplyDpiChange(handle_, forms::kMainForm, controls_, wParam, lParam);
      return 0;
    case WM_CLOSE:
      CloseForm();
      DestroyWindow(handle_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(handle_, message, wParam, lParam);
}

void TForm1::CreateForm() {
  // Runs before the window is first shown, so a start-up box comes first.
  const Outcome outcome = controller_.CreateForm();
  ShowOutcomeBox(outcome);
  if (outcome.EndsProgram()) exitAtStart_ = outcome.exitCode;
}

void TForm1::CloseForm() { ShowOutcomeBox(controller_.CloseForm()); }

void TForm1::ComChange(WORD notification) {
  if (notification == CBN_SELCHANGE) {
    const LRESULT index = SendMessageA(ComboBoxComPort, CB_GETCURSEL, 0, 0);
    controller_.ComChange(index == CB_ERR ? -1 : static_cast<int32_t>(index));
  } else if (notification == CBN_EDITCHANGE) {
    // Typing "COMn" selects port n, in the list or beyond it.
    char text[64] = {};
    GetWindowTextA(ComboBoxComPort, text, sizeof text);
    controller_.ComChange(ComIndexForText(text));
  }
}

void TForm1::Upload() { ShowOutcomeBox(controller_.Upload()); }

void TForm1::SetTitle(const std::string& title) { SetWindowTextA(handle_, title.c_str()); }

void TForm1::SelectComEntry(int32_t index) {
  // CB_SETCURSEL sends no change notification, so ComChange does not run.
  SendMessageA(ComboBoxComPort, CB_SETCURSEL, index >= 0 && index < kComPortCount ? index : -1, 0);
  // A port beyond the list, typed at an earlier run, shows in the edit field.
  if (index >= kComPortCount) SetWindowTextA(ComboBoxComPort, ComEntryText(index).c_str());
}

std::vector<WindowRect> TForm1::Monitors() const { return MonitorRects(); }

std::unique_ptr<UploadDialog> TForm1::CreateUploadDialog(const UploadInputs& inputs) {
  return std::make_unique<TUpload>(handle_, inputs);
}
