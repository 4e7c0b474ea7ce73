#include "gui/qt/TUpload.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include "gui/qt/Main.h"
#include "gui/qt/QtFonts.h"
#include "serial/SerialPort.h"
#include "text/Texts.h"

namespace {

QLabel* InfoLabel(QWidget* parent, int left, int top, int pixelHeight) {
  auto* label = new QLabel(QString::fromLatin1(texts::kLabelPlaceholder), parent);
  label->setFont(TahomaFont(pixelHeight));
  label->move(left, top);
  label->adjustSize();
  return label;
}

// LabelInfo1 stands beside the Cancel button; the others have the dialog's width.
constexpr int kBesideCancelWidth = 331 - 8 - 4;
constexpr int kFullWidth = 436 - 8 - 8;

void SetLabel(QLabel* label, const std::string& text, int pixelHeight, int maxWidth) {
  SetFittedText(label, QString::fromLatin1(text.c_str()), pixelHeight, maxWidth);
}

}  // namespace

TUpload::TUpload(QWidget* owner, const UploadInputs& inputs) : QDialog(owner), run_(*this, inputs) {
  setObjectName(QStringLiteral("Upload"));
  setWindowTitle(QString::fromLatin1(texts::kUploadCaption));
  setWindowIcon(ProgramIcon());
  setFont(TahomaFont(11));
  resize(436, 142);

  ButtonCancel = new QPushButton(QString::fromLatin1(texts::kButtonCancel), this);
  ButtonCancel->setGeometry(331, 82, 97, 25);
  ButtonCancel->setAutoDefault(false);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setGeometry(8, 16, 420, 32);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  LabelInfo = InfoLabel(this, 8, 60, 11);
  LabelInfo1 = InfoLabel(this, 8, 84, 19);
  LabelInfo2 = InfoLabel(this, 8, 111, 19);
  setTabOrder(ButtonCancel, ProgressBar);
  ButtonCancel->setFocus();

  // Cancel, Escape and the title bar's close all end the run with reject().
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  Timer1 = new QTimer(this);
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(1);
  connect(Timer1, &QTimer::timeout, this, &TUpload::Timer1Timer);
  Timer1->start();

  // The native window exists from here on, so that the outer size used for
  // placement counts the frame where the platform knows it before showing.
  winId();
  Create();
}

TUpload::~TUpload() = default;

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
  const ArrivalHandle fd = port.WatchArrival();
  if (fd <= 0) return;
  arrival_ = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
  connect(arrival_, &QSocketNotifier::activated, this, &TUpload::UnitByteArrived);
}

void TUpload::UnitByteArrived() {
  // Readable with nothing to read is a hang-up or a failed line, and it stays
  // readable: the notifier would fire again at once, so it ends here and the
  // timer alone goes on.
  // A run that is over (or whose load failed, its box still open) takes no
  // byte, so the byte would wake it again and again.
  const UploadState state = run_.State();
  if (port_->BytesWaiting() == 0 || state == UploadState::kNoRun || state == UploadState::kLoadFailed) {
    arrival_->setEnabled(false);
    return;
  }
  Timer1Timer();
}

void TUpload::ShowModal() { exec(); }

void TUpload::done(int result) {
  // Once the dialog has closed nothing more may reach the unit.
  Timer1->stop();
  if (arrival_) arrival_->setEnabled(false);
  QDialog::done(result);
}

void TUpload::SetCaption(const std::string& text) { setWindowTitle(QString::fromLatin1(text.c_str())); }
void TUpload::SetLabelInfo(const std::string& text) { SetLabel(LabelInfo, text, 11, kFullWidth); }
void TUpload::SetLabelInfo1(const std::string& text) { SetLabel(LabelInfo1, text, 19, kBesideCancelWidth); }
void TUpload::SetLabelInfo2(const std::string& text) { SetLabel(LabelInfo2, text, 19, kFullWidth); }
void TUpload::SetProgress(int position) { ProgressBar->setValue(position); }
void TUpload::CloseDialog() { reject(); }
