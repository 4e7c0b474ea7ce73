#pragma once
// The upload dialog: holds the controls and the timer, and forwards the
// timer's ticks to the upload run; it also runs the same handler as soon as a
// unit byte has arrived on the port, without waiting for the next tick.
#include <QDialog>
#include <memory>

#include "app/MainView.h"
#include "gui/qt/QtGeometry.h"
#include "upload/UploadView.h"
#include "upload/Uploadhex.h"

class QLabel;
class QProgressBar;
class QSocketNotifier;
class QPushButton;
class QTimer;
class SerialPort;

class TUpload : public QDialog, public UploadDialog, public UploadView {
  Q_OBJECT

 public:
  // The run is built with the inputs, which the main window lends for the run.
  TUpload(QWidget* owner, const UploadInputs& inputs);
  ~TUpload() override;

  // UploadDialog
  MIRVAL_QT_GEOMETRY(*this)
  UploadRun& Run() override { return run_; }
  void WatchPort(SerialPort& port) override;
  void ShowModal() override;

  // UploadView
  void SetCaption(const std::string& text) override;
  void SetLabelInfo(const std::string& text) override;
  void SetLabelInfo1(const std::string& text) override;
  void SetLabelInfo2(const std::string& text) override;
  void SetProgress(int position) override;
  // The dialog's own close: ends the modal loop with result 2 (cancel) once
  // the current handler has returned.
  void CloseDialog();

  QPushButton* ButtonCancel;
  QProgressBar* ProgressBar;
  QLabel* LabelInfo;
  QTimer* Timer1;
  QLabel* LabelInfo1;
  QLabel* LabelInfo2;

 protected:
  void done(int result) override;

 private:
  void Create();
  void Timer1Timer();
  void UnitByteArrived();

  UploadRun run_;
  SerialPort* port_ = nullptr;
  QSocketNotifier* arrival_ = nullptr;  // the port readable: a unit byte is there
};
