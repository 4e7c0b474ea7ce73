// The real main window with two screens, on Qt's offscreen platform: screen 0
// at (0, 0, 1920, 1080) and screen 1 left of it and lower, at
// (-1920, 200, 0, 1280).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/qt/Main.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kScreens[] = R"({
  "synchronousWindowSystemEvents": true,
  "windowFrameMargins": true,
  "screens": [
    {"name": "Primary", "x": 0, "y": 0, "width": 1920, "height": 1080,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Second", "x": -1920, "y": 200, "width": 1920, "height": 1080,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_EQ(QGuiApplication::screens()[1]->geometry(), QRect(-1920, 200, 1920, 1080));
    // The marker file is looked for in this test's own directory.
    home.WriteDeviceMap("C: = " + home.Path().string() + "\n");
  }

  // A main window as the program creates and shows it.
  std::unique_ptr<TForm1> Open() {
    auto form = std::make_unique<TForm1>(std::vector<std::string>{});
    form->show();
    QApplication::processEvents();
    return form;
  }

  ConfigHome home;
};

TEST_F(MainWindowTest, FarOffStoredPositionOpensAtNearestMonitorsCorner) {
  WriteFileText(home.SettingsFile(), "[BOOTLOADER]\nLeft=-32000\nTop=-32000\nComPort=5\n");
  auto form = Open();
  // Screen 1 is the one the window sticks out of least.
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(-1920, 200));
  EXPECT_EQ(form->screen(), QGuiApplication::screens()[1]);
  EXPECT_EQ(form->ComboBoxComPort->currentIndex(), 4);
  EXPECT_EQ(form->ComboBoxComPort->currentText(), "COM5");
  form->close();
}

TEST_F(MainWindowTest, RestartKeepsPositionAndComPort) {
  QPoint where;
  {
    auto first = Open();
    EXPECT_EQ(first->ComboBoxComPort->currentText(), "COM1");
    // The user drags the window onto screen 1 and picks COM7. (The offscreen
    // platform may land a move onto another screen a frame margin off, so the
    // position it reached is the one to keep.)
    first->move(-1000, 500);
    first->ComboBoxComPort->setCurrentIndex(6);
    QApplication::processEvents();
    where = first->frameGeometry().topLeft();
    ASSERT_EQ(first->screen(), QGuiApplication::screens()[1]);
    first->close();
  }
  const std::string saved = ReadFileText(home.SettingsFile());
  EXPECT_EQ(saved, "[BOOTLOADER]\nLeft=" + std::to_string(where.x()) +
                       "\nTop=" + std::to_string(where.y()) + "\nComPort=7\n");

  auto second = Open();
  EXPECT_EQ(second->frameGeometry().topLeft(), where);
  EXPECT_EQ(second->screen(), QGuiApplication::screens()[1]);
  EXPECT_EQ(second->ComboBoxComPort->currentText(), "COM7");
  EXPECT_EQ(second->Controller().ComIndex, 6);
  second->close();
  EXPECT_EQ(ReadFileText(home.SettingsFile()), saved);
}

// A port typed beyond the list is kept and shown again at the next start.
TEST_F(MainWindowTest, TypedPortBeyondTheListIsSavedAndShownAtTheNextStart) {
  {
    auto first = Open();
    QLineEdit* edit = first->ComboBoxComPort->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "com27");
    EXPECT_EQ(first->Controller().ComIndex, 26) << edit->text().toStdString();
    first->close();
  }
  EXPECT_NE(ReadFileText(home.SettingsFile()).find("\nComPort=27\n"), std::string::npos)
      << ReadFileText(home.SettingsFile());

  auto second = Open();
  EXPECT_EQ(second->ComboBoxComPort->currentText(), "COM27");
  EXPECT_EQ(second->ComboBoxComPort->currentIndex(), -1);
  EXPECT_EQ(second->Controller().ComIndex, 26);
  second->close();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  TempDir dir;
  const fs::path config = dir.Path() / "screens.json";
  WriteFileText(config, kScreens);
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
