#include "gui/qt/Main.h"

#include "gui/qt/QtFonts.h"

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

namespace {

// A step label, kept within the width the window was laid out for.
QLabel* StepLabel(QWidget* parent, const char* text, int left, int top, int designedWidth) {
  auto* label = new QLabel(parent);
  label->move(left, top);
  SetFittedText(label, QString::fromLatin1(text), 19, designedWidth);
  return label;
}

QFrame* Bevel(QWidget* parent, int left, int top, int width, int height) {
  auto* bevel = new QFrame(parent);
  bevel->setFrameShape(width > height ? QFrame::HLine : QFrame::VLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(left, top, width, height);
  return bevel;
}

}  // namespace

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
  setWindowTitle(QString::fromLatin1(texts::kMainCaption));
  setWindowIcon(ProgramIcon());
  setFont(TahomaFont(11));
  resize(411, 145);

  ButtonUpload = new QPushButton(QString::fromLatin1(texts::kButtonUpload), this);
  ButtonUpload->setGeometry(136, 9, 267, 25);

  ComboBoxComPort = new QComboBox(this);
  ComboBoxComPort->setEditable(true);
  ComboBoxComPort->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxComPort->setGeometry(24, 12, 106, 21);
  for (int port = 1; port <= kComPortCount; ++port)
    ComboBoxComPort->addItem(QString::fromStdString(ComEntryText(port - 1)));
  ComboBoxComPort->setCurrentIndex(-1);
  ComboBoxComPort->setEditText(QString::fromLatin1(texts::kComSelectorText));
  setTabOrder(ButtonUpload, ComboBoxComPort);

  LabelInfo1 = StepLabel(this, texts::kStep1, 53, 47, 271);
  LabelInfo2 = StepLabel(this, texts::kStep2, 55, 76, 181);
  LabelInfo3 = StepLabel(this, texts::kStep3, 53, 105, 190);
  Bevel1 = Bevel(this, 246, 119, 132, 2);
  Bevel2 = Bevel(this, 376, 40, 2, 80);
  Bevel3 = Bevel(this, 29, 37, 2, 52);
  Bevel4 = Bevel(this, 29, 88, 20, 2);

  ButtonUpload->setFocus();
  CreateForm();

  connect(ButtonUpload, &QPushButton::clicked, this, &TForm1::Upload);
  connect(ComboBoxComPort, &QComboBox::currentIndexChanged, this, &TForm1::ComChange);
  connect(ComboBoxComPort, &QComboBox::editTextChanged, this, &TForm1::ComChange);
}

void TForm1::CreateForm() {
  // Runs before the window is first shown, so a start-up box comes first.
  const Outcome outcome = controller_.CreateForm();
  ShowOutcomeBox(outcome);
  if (outcome.EndsProgram()) {
    exitAtStart_ = outcome.exitCode;
    return;
  }
  UpdateComToolTip();
}

void TForm1::ComChange() {
  // Typing selects the entry whose text it matches, or none.
  controller_.ComChange(ComIndexForText(ComboBoxComPort->currentText().toStdString()));
  UpdateComToolTip();
}

void TForm1::UpdateComToolTip() {
  const auto device = ComPortDevice(PortNumberOf(controller_.ComIndex));
  ComboBoxComPort->setToolTip(device ? QString::fromStdString(*device)
                                     : QStringLiteral("no device for this port"));
}

void TForm1::Upload() { ShowOutcomeBox(controller_.Upload()); }

void TForm1::closeEvent(QCloseEvent* event) {
  ShowOutcomeBox(controller_.CloseForm());
  event->accept();
}

void TForm1::SetTitle(const std::string& title) { setWindowTitle(QString::fromLatin1(title.c_str())); }

void TForm1::SelectComEntry(int32_t index) {
  const QSignalBlocker block(ComboBoxComPort);
  ComboBoxComPort->setCurrentIndex(index >= 0 && index < kComPortCount ? index : -1);
}

std::vector<WindowRect> TForm1::Monitors() const { return MonitorRects(); }

std::unique_ptr<UploadDialog> TForm1::CreateUploadDialog(const UploadInputs& inputs) {
  return std::make_unique<TUpload>(this, inputs);
}
