#include "platform/ErrorBox.h"

#include <QMessageBox>
#include <cstdio>

void ShowErrorBox(const std::string& text) {
  // Also on standard error, so that a maker-mode run from a terminal or a
  // script sees why it stopped.
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  std::fflush(stderr);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromLocal8Bit(text.c_str()),
                  QMessageBox::Ok);
  box.exec();
}
