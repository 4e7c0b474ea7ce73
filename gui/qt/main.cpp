// The updater: a main window that uploads the firmware image embedded in this
// executable, or, in maker mode, builds the next updater.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "gui/qt/Main.h"

namespace {

// The standard exception box for an error that escapes an event handler.
void ShowExceptionBox(const char* message) {
  QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(message));
}

class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowExceptionBox(e.what());
    } catch (...) {
      ShowExceptionBox("");
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  // Qt gets only the program's name, so that it takes none of the options it
  // knows (-platform, -reverse, ...) from the user's arguments; its
  // environment variables still work.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  Application app(qtArgc, qtArgv);
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    TForm1 Form1(std::move(args));
    if (const auto code = Form1.ExitAtStart()) return *code;
    Form1.show();
    app.exec();
  } catch (const std::exception& e) {
    ShowExceptionBox(e.what());
  } catch (...) {
    ShowExceptionBox("");
  }
  return 0;
}
