// The updater for Windows: a main window that uploads the firmware image
// embedded in this executable, or, in maker mode, builds the next updater.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "gui/win/Controls.h"
#include "gui/win/Main.h"

int main(int argc, char* argv[]) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    TForm1 Form1(std::move(args));
    if (const auto code = Form1.ExitAtStart()) return *code;
    ShowWindow(Form1.Handle(), SW_SHOW);
    UpdateWindow(Form1.Handle());
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // Tab and the arrow keys move between the main window's controls.
      if (IsWindow(Form1.Handle()) && IsDialogMessageA(Form1.Handle(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  } catch (const std::exception& e) {
    ShowExceptionBox(e.what());
  } catch (...) {
    ShowExceptionBox("");
  }
  return 0;
}
