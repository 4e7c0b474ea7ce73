#include "gui/qt/TUpload.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "gui/qt/Main.h"
#include "gui/qt/FormBuilder.h"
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

void TUpload::ShowModal() { exec(); }

void TUpload::done(int result) {
  // Once the dialog has closed nothing more may reach the unit.
  Timer1->stop();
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
