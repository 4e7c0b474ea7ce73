#include "gui/win/Main.h"

#include "gui/win/Controls.h"
#include "platform/ErrorBox.h"
#include "platform/Monitors.h"
#include "gui/win/TUpload.h"
#include "text/Texts.h"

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
  const SIZE outer = OuterSize(kStyle, 0, 411, 145);
  handle_ = CreateWindowExA(0, kClassName, texts::kMainCaption, kStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                            GetModuleHandleA(nullptr), this);
  font_ = TahomaFont(11);
  labelFont_ = TahomaFont(19);
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  // Created in tab order: the button first, then the COM selector.
  ButtonUpload = CreateChild(handle_, "BUTTON", texts::kButtonUpload, BS_PUSHBUTTON | WS_TABSTOP, 136, 9, 267,
                             25, kIdUpload, font_);
  // The height given to a drop-down list includes its open list.
  ComboBoxComPort = CreateChild(handle_, "COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 24,
                                12, 106, 21 + 8 * 13 + 2, kIdComPort, font_);
  for (int32_t index = 0; index < kComPortCount; ++index)
    SendMessageA(ComboBoxComPort, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(ComEntryText(index).c_str()));
  SendMessageA(ComboBoxComPort, CB_SETITEMHEIGHT, 0, 13);
  // The closed selector is 21 pixels high: its edit field takes what the
  // frame leaves of that.
  RECT closed{};
  GetWindowRect(ComboBoxComPort, &closed);
  const LRESULT field = SendMessageA(ComboBoxComPort, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (field > 0)
    SendMessageA(ComboBoxComPort, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                 field + 21 - (closed.bottom - closed.top));
  SetWindowTextA(ComboBoxComPort, texts::kComSelectorText);

  LabelInfo1 = CreateLabel(handle_, texts::kStep1, 53, 47, labelFont_);
  LabelInfo2 = CreateLabel(handle_, texts::kStep2, 55, 76, labelFont_);
  LabelInfo3 = CreateLabel(handle_, texts::kStep3, 53, 105, labelFont_);
  Bevel1 = CreateBevel(handle_, 246, 119, 132, 2);
  Bevel2 = CreateBevel(handle_, 376, 40, 2, 80);
  Bevel3 = CreateBevel(handle_, 29, 37, 2, 52);
  Bevel4 = CreateBevel(handle_, 29, 88, 20, 2);

  SetFocus(ButtonUpload);
  CreateForm();
}

TForm1::~TForm1() {
  if (IsWindow(handle_)) {
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
  DeleteObject(font_);
  DeleteObject(labelFont_);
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
    // Typing selects the entry whose text it matches, or none.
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
}

std::vector<WindowRect> TForm1::Monitors() const { return MonitorRects(); }

std::unique_ptr<UploadDialog> TForm1::CreateUploadDialog(const UploadInputs& inputs) {
  return std::make_unique<TUpload>(handle_, inputs);
}
