// The Qt windows as their tables describe them: client size, font, every
// control's place and size, and the order of the keyboard focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "app/Forms.h"
#include "gui/qt/Main.h"
#include "gui/qt/TUpload.h"
#include "image/Container.h"
#include "image/ImageStream.h"
#include "image/Packager.h"
#include "tests/support/FakeResource.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadFakes.h"

namespace {

QRect Expected(const forms::Rect& r) { return {r.left, r.top, r.width, r.height}; }

void ExpectBuiltFromTable(QWidget& window, const forms::Form& form) {
  EXPECT_EQ(window.size(), QSize(form.clientWidth, form.clientHeight));
  EXPECT_EQ(window.font().pixelSize(), form.font.height);
  std::vector<QWidget*> focusable;
  for (const forms::Control* control : form.controls) {
    SCOPED_TRACE(control->name);
    auto* widget = window.findChild<QWidget*>(QString::fromLatin1(control->name), Qt::FindDirectChildrenOnly);
    ASSERT_NE(widget, nullptr);
    if (control->kind == forms::Kind::kLabel) {
      // Placed by the table, sized by its text within the room it has.
      EXPECT_EQ(widget->pos(), QPoint(control->rect.left, control->rect.top));
      EXPECT_LE(widget->width(), control->textRoom);
      EXPECT_LE(widget->font().pixelSize(), control->font.height);
    } else {
      EXPECT_EQ(widget->geometry(), Expected(control->rect));
    }
    EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, forms::TakesFocus(control->kind));
    if (forms::TakesFocus(control->kind)) focusable.push_back(widget);
  }
  // Tab from each control that takes the focus reaches the next in the table.
  for (size_t k = 0; k + 1 < focusable.size(); ++k)
    EXPECT_EQ(focusable[k]->nextInFocusChain(), focusable[k + 1]);
}

TEST(FormLayoutTest, MainWindowIsBuiltFromItsTable) {
  ConfigHome config;
  fake::resource = TemplateImage();
  fake::resource[container::kVariantOffset] = 'A';
  TForm1 form({});
  ExpectBuiltFromTable(form, forms::kMainForm);
}

TEST(FormLayoutTest, UploadDialogIsBuiltFromItsTable) {
  ScriptPort port;
  std::vector<uint8_t> image = TemplateImage();
  ImageStream stream{image};
  TUpload dialog(nullptr, UploadInputs{stream, 'A', port});
  ExpectBuiltFromTable(dialog, forms::kUploadForm);
}

}  // namespace
