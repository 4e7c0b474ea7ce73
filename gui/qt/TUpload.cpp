#include "gui/qt/TUpload.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include "gui/qt/Main.h"
#include "gui/qt/FormBuilder.h"
#include "serial/SerialPort.h"
#include "text/Texts.h"

TUpload::TUpload(QWidget* owner, const UploadInputs& inputs) : QDialog(owner), run_(*this, inputs) {
  BuildForm(*this, forms::kUploadForm);
  setWindowIcon(ProgramIcon());

  ButtonCancel = Build<QPushButton>(*this, forms::kButtonCancel);
  ProgressBar = Build<QProgressBar>(*this, forms::kProgressBar);
  LabelInfo = Build<QLabel>(*this, forms::kLabelInfo);
  LabelInfo1 = Build<QLabel>(*this, forms::kLabelInfo1);
  LabelInfo2 = Build<QLabel>(*this, forms::kLabelInfo2);
  SetTabOrder(*this, forms::kUploadForm);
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
void TUpload::SetLabelInfo(const std::string& text) {
  SetLabelText(LabelInfo, forms::kLabelInfo, QString::fromLatin1(text.c_str()));
}
void TUpload::SetLabelInfo1(const std::string& text) {
  SetLabelText(LabelInfo1, forms::kLabelInfo1, QString::fromLatin1(text.c_str()));
}
void TUpload::SetLabelInfo2(const std::string& text) {
  SetLabelText(LabelInfo2, forms::kLabelInfo2, QString::fromLatin1(text.c_str()));
}
void TUpload::SetProgress(int position) { ProgressBar->setValue(position); }
void TUpload::CloseDialog() { reject(); }
