#pragma once
// The main window: holds the controls and forwards their events to
// MainController.
#include <QWidget>
#include <memory>
#include <optional>

#include "app/MainController.h"
#include "app/MainView.h"
#include "gui/qt/QtGeometry.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class TForm1 : public QWidget, public MainView {
  Q_OBJECT

 public:
  explicit TForm1(std::vector<std::string> args);

  MainController& Controller() { return controller_; }
  // The exit code when start-up ended the program (its box already shown):
  // the window is then never shown.
  std::optional<int> ExitAtStart() const { return exitAtStart_; }

  // MainView
  MIRVAL_QT_GEOMETRY(*this)
  void SetTitle(const std::string& title) override;
  void SelectComEntry(int32_t index) override;
  std::vector<WindowRect> Monitors() const override;
  std::unique_ptr<UploadDialog> CreateUploadDialog(const UploadInputs& inputs) override;

  QPushButton* ButtonUpload;
  QComboBox* ComboBoxComPort;
  QLabel* LabelInfo1;
  QLabel* LabelInfo2;
  QLabel* LabelInfo3;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QFrame* Bevel3;
  QFrame* Bevel4;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateForm();
  void ComChange();
  void Upload();
  void UpdateComToolTip();

  MainController controller_;
  std::optional<int> exitAtStart_;
};

// Shows the outcome's error box, if it has one; returns when it is dismissed.
void ShowOutcomeBox(const Outcome& outcome);

// The program's icon, drawn rather than loaded so that it needs no file.
QIcon ProgramIcon();
