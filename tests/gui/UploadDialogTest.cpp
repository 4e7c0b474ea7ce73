// The upload dialog and the Upload button with real Qt widgets.
#include <gtest/gtest.h>
#include <pty.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/qt/Main.h"
#include "image/Packager.h"
#include "image/ImageStream.h"
#include "platform/linux/PortLock.h"
#include "serial/SerialPort.h"
#include "tests/serial/Pty.h"
#include "tests/support/FakeResource.h"
#include "tests/support/FlashImage.h"
#include "tests/support/UploadFakes.h"
#include "tests/support/TempDir.h"
#include "gui/qt/TUpload.h"

namespace {

std::string Text(const QLabel* label) { return label->text().toStdString(); }

// Four non-blank blocks.
std::vector<uint8_t> FourBlocks() {
  std::vector<uint8_t> flash(kFlashImageLength, 0xFF);
  std::fill_n(flash.begin(), 4 * 16, 0x11);
  return EmbeddedImageOf(flash);
}

// A dialog whose run loads four non-blank blocks on its first tick, talking
// to an in-memory unit.
class UploadDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.Run().Start();
    dialog.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Run().State() == UploadState::kWaiting; }, 2000));
  }

  // Feeds bytes one tick apart and lets the timer answer them.
  void Unit(const std::string& bytes) {
    for (char c : bytes) {
      port.Arrive(std::string(1, c));
      ASSERT_TRUE(QTest::qWaitFor([&] { return port.BytesWaiting() == 0; }, 2000));
    }
  }

  // 'P' and its page size, arriving together as the unit sends them.
  void UnitPage16() {
    port.Arrive(std::string("P\x00\x10", 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.BytesWaiting() == 0; }, 2000));
  }

  ScriptPort port;
  std::vector<uint8_t> image = FourBlocks();
  ImageStream stream{image};
  TUpload dialog{nullptr, UploadInputs{stream, 'A', port}};
};

TEST_F(UploadDialogTest, TextsAndProgressFollowTheSteps) {
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Upload (waiting for connection)");
  EXPECT_EQ(Text(dialog.LabelInfo), "Waiting for connection...");
  EXPECT_EQ(Text(dialog.LabelInfo1), "4) Switch off and on ingnition...");
  EXPECT_EQ(Text(dialog.LabelInfo2), "If no reaction - try repeatly and for longer time");
  EXPECT_EQ(dialog.ProgressBar->value(), 0);

  Unit("A");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Upload (starting bootloader)");
  EXPECT_EQ(Text(dialog.LabelInfo), "Start of Bootloader...");
  EXPECT_EQ(Text(dialog.LabelInfo1), "5) Wait until succesfully uploaded...");
  EXPECT_EQ(Text(dialog.LabelInfo2), "         Don't cancel !");
  Unit("O");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Upload (erasing FLASH memory)");
  EXPECT_EQ(Text(dialog.LabelInfo), "Erasing FLASH memory...");
  Unit("D");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Upload (programming FLASH memory)");
  EXPECT_EQ(Text(dialog.LabelInfo), "Programming FLASH memory...");
  UnitPage16();  // 16-byte pages keep N at 4

  std::vector<int> progress;
  for (int k = 0; k < 4; ++k) {
    Unit("N");
    progress.push_back(dialog.ProgressBar->value());
  }
  EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_GE(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[port.writes.size() - 2] + port.writes.back(), "EE");
}

TEST_F(UploadDialogTest, EscapeCancelsAtAnyStepAndNothingMoreIsSent) {
  Unit("AOD");
  UnitPage16();
  const size_t sent = port.writes.size();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  port.Arrive("N");
  QTest::qWait(50);
  EXPECT_EQ(port.writes.size(), sent);
}

TEST_F(UploadDialogTest, CancelButtonEndsTheWaitingStep) {
  QTest::qWait(20);
  dialog.ButtonCancel->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(port.writes.empty());
}

// A failed load: the box comes up while the dialog is still shown and the run
// is already at "load failed", the ticks meanwhile read nothing, and the
// dialog closes once the box is dismissed.
TEST(UploadDialogLoad, FailedLoadShowsItsBoxOverTheDialogThenCloses) {
  ScriptPort port;
  port.Arrive("A");
  const std::vector<uint8_t> image = EmbeddedImageOf(std::vector<uint8_t>(kFlashImageLength, 0xFF));
  ImageStream stream(image);
  TUpload dialog(nullptr, UploadInputs{stream, 'A', port});
  dialog.Run().Start();

  struct {
    std::string text;
    bool dialogShown = false;
    UploadState state = UploadState::kNoRun;
    int reads = -1;
  } atBox;
  QTimer poll;  // runs inside the box's modal loop
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll.stop();
    QTest::qWait(30);  // the dialog's timer keeps ticking meanwhile
    atBox = {box->text().toStdString(), dialog.isVisible(), dialog.Run().State(), port.reads};
    box->accept();
  });
  poll.start(5);
  dialog.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !atBox.text.empty() && !dialog.isVisible(); }, 5000));
  poll.stop();
  EXPECT_EQ(atBox.text, "Empty hex file !");
  EXPECT_TRUE(atBox.dialogShown);
  EXPECT_EQ(atBox.state, UploadState::kLoadFailed);
  EXPECT_EQ(atBox.reads, 0);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(port.writes.empty());
}

// A pseudo-terminal mapped as COM1 and the demo firmware as the embedded
// image, so that Upload opens the port and the dialog's load succeeds
// without any box.
class DemoOnCom1 : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char path[256];
    ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    close(slave);
    config.WriteDeviceMap(std::string("COM1 = ") + path + "\n");
    const std::string firmware = ReadFileText(MIRVAL_SOURCE_DIR "/firmware/261212d_mirval_v80.hex");
    fake::resource = TemplateImage();
    ASSERT_EQ(EmbedImage(fake::resource, std::vector<uint8_t>(firmware.begin(), firmware.end()), 'A',
                         "261212d_mirval_v80.hex"),
              EmbedResult::kOk);
  }
  void TearDown() override {
    if (master >= 0) close(master);
  }

  ConfigHome config;
  int master = -1;
};

// The Upload button over a pseudo-terminal mapped as COM1: the dialog is
// centred 60 pixels below the main window's top and kept on the monitor.
TEST_F(DemoOnCom1, UploadPlacesTheDialogAndKeepsItOnTheMonitor) {

  TForm1 form({});
  form.show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  form.move(screen.left() + 200, screen.bottom() - 100);  // near the bottom edge

  QRect placed;
  QTimer poll;  // runs inside the dialog's modal loop
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<TUpload*>(QApplication::activeModalWidget())) {
      placed = dialog->frameGeometry();
      dialog->reject();
    }
  });
  poll.start(10);
  form.ButtonUpload->click();
  poll.stop();
  ASSERT_FALSE(placed.isNull()) << "no upload dialog";
  EXPECT_EQ(placed.left(), form.frameGeometry().left() + (form.frameGeometry().width() - placed.width()) / 2);
  EXPECT_LE(placed.bottom(), screen.bottom());
  EXPECT_LT(placed.top(), form.frameGeometry().top() + 60) << "moved up onto the monitor";
}

// Return on the focused button clicks it: Upload in the main window opens the
// dialog, Cancel in the dialog closes it.
TEST_F(DemoOnCom1, ReturnClicksTheFocusedButtonInBothWindows) {
  TForm1 form({});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  bool dialogSeen = false;
  bool returnPressed = false;
  int ticksOpen = 0;
  QTimer poll;  // runs inside the dialog's modal loop
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TUpload*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialogSeen = true;
    // The dialog is activated a little after it shows; Cancel then has the focus.
    if (!returnPressed && QApplication::focusWidget() == dialog->ButtonCancel) {
      returnPressed = true;
      QTest::keyClick(dialog->ButtonCancel, Qt::Key_Return);
    } else if (++ticksOpen > 200) {
      dialog->reject();  // Cancel never had the focus, or Return did not close it
    }
  });
  poll.start(10);
  form.ButtonUpload->setFocus();
  QTest::keyClick(form.ButtonUpload, Qt::Key_Return);
  poll.stop();
  EXPECT_TRUE(dialogSeen) << "Return did not press Upload";
  EXPECT_TRUE(returnPressed) << "Cancel never had the focus";
  EXPECT_LE(ticksOpen, 100) << "Return did not press Cancel";
}

// The COM selector's tooltip names the device behind the selected entry.
TEST(ComSelector, TooltipNamesTheMappedDevice) {
  ConfigHome config;
  config.WriteDeviceMap("COM3 = /dev/serial/by-id/bench-adapter\n");
  fake::resource = TemplateImage();
  fake::resource[31] = 'A';
  TForm1 form({});
  EXPECT_EQ(form.ComboBoxComPort->toolTip().toStdString(), "/dev/ttyS0");  // COM1 by default
  EXPECT_EQ(form.ComboBoxComPort->view()->sizeHintForRow(0), 13) << "list entries' height";
  form.ComboBoxComPort->setCurrentIndex(2);
  EXPECT_EQ(form.Controller().ComIndex, 2);
  EXPECT_EQ(form.ComboBoxComPort->toolTip().toStdString(), "/dev/serial/by-id/bench-adapter");
  form.ComboBoxComPort->setEditText("COM21");  // typed: beyond the list, no device
  EXPECT_EQ(form.Controller().ComIndex, 20);
  EXPECT_EQ(form.ComboBoxComPort->toolTip().toStdString(), "no device for this port");
  form.ComboBoxComPort->setEditText("COM2x");  // names no port
  EXPECT_EQ(form.Controller().ComIndex, -1);
  form.ComboBoxComPort->setEditText("com12");
  EXPECT_EQ(form.Controller().ComIndex, 11);
  EXPECT_EQ(form.ComboBoxComPort->toolTip().toStdString(), "/dev/ttyUSB7");
}

// The dialog over a real port: COM3 is a pseudo-terminal whose master plays
// the unit. The run loads the four blocks above.
class WakeOnArrival : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLockDirs = LockDirectories();
    LockDirectories() = {lockDir.Path().string()};
    config.WriteDeviceMap("COM3 = " + pty.SlavePath() + "\n");
    port = SerialPort::Open(3);
    ASSERT_TRUE(port);
    dialog = std::make_unique<TUpload>(nullptr, UploadInputs{stream, 'A', *port});
    dialog->WatchPort(*port);
    dialog->Run().Start();
    dialog->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Run().State() == UploadState::kWaiting; }, 2000));
  }
  void TearDown() override {
    dialog.reset();
    port.reset();
    LockDirectories() = savedLockDirs;
  }

  // Sends the unit's bytes and collects n bytes of answer, letting the
  // dialog's event loop run meanwhile.
  std::string Exchange(const std::string& unit, size_t n) {
    pty.Send(std::vector<uint8_t>(unit.begin(), unit.end()));
    std::string got;
    (void)QTest::qWaitFor([&] {
      pollfd pfd{pty.Master(), POLLIN, 0};
      char buffer[64];
      if (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN)) {
        const ssize_t r = read(pty.Master(), buffer, std::min(sizeof buffer, n - got.size()));
        if (r > 0) got.append(buffer, static_cast<size_t>(r));
      }
      return got.size() >= n;
    }, 5000);
    return got;
  }

  static std::string Frame() {
    std::string frame(";");
    frame.append(16, '\x11');
    frame += static_cast<char>(16 * 0x11 & 0xFF);
    return frame;
  }

  ConfigHome config;
  TempDir lockDir;
  std::vector<std::string> savedLockDirs;
  Pty pty;
  std::vector<uint8_t> image = FourBlocks();
  ImageStream stream{image};
  std::unique_ptr<SerialPort> port;
  std::unique_ptr<TUpload> dialog;
};

TEST_F(WakeOnArrival, AWholeRunIsAnsweredByteExactWithTheTimerStopped) {
  dialog->Timer1->stop();  // only the port's arrival drives the run now
  EXPECT_EQ(Exchange("A", 1), "Y");
  EXPECT_EQ(Exchange("O", 1), "D");
  EXPECT_EQ(Exchange("D", 1), "P");
  EXPECT_EQ(Exchange(std::string("P\x00\x10", 3), 18), Frame());
  for (int k = 1; k < 4; ++k) EXPECT_EQ(Exchange("N", 18), Frame()) << "block " << k;
  EXPECT_EQ(Exchange("N", 2), "EE");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000));
  EXPECT_EQ(pty.Receive(1, std::chrono::milliseconds(50)), std::vector<uint8_t>{}) << "more was sent";
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(WakeOnArrival, AHangUpInTheMiddleLeavesNoBusyLoopAndCancelStillEndsTheRun) {
  EXPECT_EQ(Exchange("A", 1), "Y");
  pty.HangUp();  // the cable is pulled: the port stays readable with nothing to read

  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  QTest::qWait(2000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = CpuSeconds() - cpuBefore;
  EXPECT_LT(cpu, wall / 4) << "CPU " << cpu << " s in " << wall << " s: something spins";

  ASSERT_TRUE(dialog->isVisible());
  dialog->ButtonCancel->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
