/*
 * TForm1 builds its controls from the main form's table and fills the port selector. It then hands
 * start-up to MainController, whose outcome may end the program before the window is shown. After
 * that, each user event (an upload click, a port change or a close) goes to the controller, and
 * any error box in the returned Outcome is shown before the handler returns. The controller acts
 * on the window through the MainView overrides.
 */
#include "gui/qt/Main.h"

#include "gui/qt/FormBuilder.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "platform/ErrorBox.h"
#include "platform/Monitors.h"
#include "platform/linux/DeviceMap.h"
#include "gui/qt/TUpload.h"
#include "text/Texts.h"

void ShowOutcomeBox(const Outcome& outcome) {
  if (outcome.errorBox) ShowErrorBox(*outcome.errorBox);
}

QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1d, 0x4e, 0x89));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(1, 1, 30, 30, 6, 6);
  QPainterPath bolt;  // a spark: the ignition unit
  bolt.moveTo(18, 3);
  bolt.lineTo(8, 18);
  bolt.lineTo(15, 18);
  bolt.lineTo(12, 29);
  bolt.lineTo(24, 12);
  bolt.lineTo(17, 12);
  bolt.closeSubpath();
  p.setBrush(QColor(0xff, 0xc8, 0x2e));
  p.drawPath(bolt);
  return QIcon(pixmap);
}

TForm1::TForm1(std::vector<std::string> args) : controller_(*this, std::move(args)) {
  BuildForm(*this, forms::kMainForm);
  setWindowIcon(ProgramIcon());

  ButtonUpload = Build<QPushButton>(*this, forms::kButtonUpload);
  ComboBoxComPort = Build<QComboBox>(*this, forms::kComboBoxComPort);
  // List index i holds ComEntryText(i), so the indices run from 0 to kComPortCount - 1.
  for (int port = 1; port <= kComPortCount; ++port)
    ComboBoxComPort->addItem(QString::fromStdString(ComEntryText(port - 1)));
  // Starts with no entry selected, with the table's caption in the edit field.
  ComboBoxComPort->setCurrentIndex(-1);
  ComboBoxComPort->setEditText(QString::fromLatin1(forms::kComboBoxComPort.caption));
  LabelInfo1 = Build<QLabel>(*this, forms::kLabelStep1);
  LabelInfo2 = Build<QLabel>(*this, forms::kLabelStep2);
  LabelInfo3 = Build<QLabel>(*this, forms::kLabelStep3);
  Bevel1 = Build<QFrame>(*this, forms::kBevel1);
  Bevel2 = Build<QFrame>(*this, forms::kBevel2);
  Bevel3 = Build<QFrame>(*this, forms::kBevel3);
  Bevel4 = Build<QFrame>(*this, forms::kBevel4);
  SetTabOrder(*this, forms::kMainForm);

  // With autoDefault set, Return then clicks Upload.
  ButtonUpload->setFocus();
  // Runs before the signals are connected, so the selection and text set during start-up do not
  // reach ComChange.
  CreateForm();

  connect(ButtonUpload, &QPushButton::clicked, this, &TForm1::Upload);
  connect(ComboBoxComPort, &QComboBox::currentIndexChanged, this, &TForm1::ComChange);
  // Both picking from the list and typing end in ComChange. A pick may fire both signals, which
  // resolves the same text twice.
  connect(ComboBoxComPort, &QComboBox::editTextChanged, this, &TForm1::ComChange);
}

void TForm1::CreateForm() {
  // Runs before the window is first shown, so a start-up box comes first.
  const Outcome outcome = controller_.CreateForm();
  ShowOutcomeBox(outcome);
  if (outcome.EndsProgram()) {
    // The port tooltip is then skipped. main returns this code without showing the window.
    exitAtStart_ = outcome.exitCode;
    return;
  }
  UpdateComToolTip();
}

void TForm1::ComChange() {
  // Typing "COMn" selects port n, in the list or beyond it.
  controller_.ComChange(ComIndexForText(ComboBoxComPort->currentText().toStdString()));
  UpdateComToolTip();
}

void TForm1::UpdateComToolTip() {
  // The tooltip shows the device for the port at the controller's ComIndex, or a note when there
  // is none.
  const auto device = ComPortDevice(PortNumberOf(controller_.ComIndex));
  ComboBoxComPort->setToolTip(device ? QString::fromStdString(*device)
                                     : QStringLiteral("no device for this port"));
}

void TForm1::Upload() { ShowOutcomeBox(controller_.Upload()); }

void TForm1::closeEvent(QCloseEvent* event) {
  ShowOutcomeBox(controller_.CloseForm());
  // Always accepted, so closing cannot be refused; the controller's box has already been dismissed
  // by then.
  event->accept();
}

void TForm1::SetTitle(const std::string& title) { setWindowTitle(QString::fromLatin1(title.c_str())); }

void TForm1::SelectComEntry(int32_t index) {
  // Blocked so that the controller's own selection does not come back to it through ComChange.
  const QSignalBlocker block(ComboBoxComPort);
  // A negative index, or one past the list, clears the selection.
  ComboBoxComPort->setCurrentIndex(index >= 0 && index < kComPortCount ? index : -1);
  // A port beyond the list, typed at an earlier run, shows in the edit field.
  if (index >= kComPortCount) ComboBoxComPort->setEditText(QString::fromStdString(ComEntryText(index)));
}

std::vector<WindowRect> TForm1::Monitors() const { return MonitorRects(); }

std::unique_ptr<UploadDialog> TForm1::CreateUploadDialog(const UploadInputs& inputs) {
  // The dialog is parented to this window and owned by the returned pointer.
  return std::make_unique<TUpload>(this, inputs);
}
