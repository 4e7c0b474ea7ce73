// The windows' tables: lengths scaled to a DPI, and tables that a toolkit can
// build without overlaps of the focus order or controls outside the window.
#include <gtest/gtest.h>

#include <set>

#include "app/Forms.h"

namespace {

TEST(FormsScaledTest, RoundsToTheNearestPixelAndKeepsEveryLengthAt96) {
  struct Case {
    int32_t length, dpi, scaled;
  };
  const Case cases[] = {
      {411, 96, 411}, {145, 96, 145}, {-32000, 96, -32000}, {0, 144, 0},
      {411, 144, 617},  // 616.5 rounds up
      {145, 144, 218},  // 217.5 rounds up
      {11, 144, 17},    // 16.5
      {19, 144, 29},    // 28.5
      {13, 120, 16},    // 16.25
      {21, 120, 26},    // 26.25
      {2, 192, 4},      {-3, 144, -5},  // -4.5 rounds away from zero, as up
      {436, 288, 1308},
  };
  for (const Case& c : cases)
    EXPECT_EQ(forms::Scaled(c.length, c.dpi), c.scaled) << c.length << " at " << c.dpi;
  const forms::Rect r{136, 9, 267, 25};
  EXPECT_EQ(forms::Scaled(r, 96), r);
  EXPECT_EQ(forms::Scaled(r, 144), (forms::Rect{204, 14, 401, 38}));
}

class FormTableTest : public ::testing::TestWithParam<const forms::Form*> {};

TEST_P(FormTableTest, ControlsLieInTheClientAreaWithOneFocusOrder) {
  const forms::Form& form = *GetParam();
  std::set<int32_t> orders;
  std::set<std::string_view> names;
  int32_t lastOrder = -1;
  for (const forms::Control* c : form.controls) {
    SCOPED_TRACE(c->name);
    EXPECT_TRUE(names.insert(c->name).second) << "named twice";
    EXPECT_GE(c->rect.left, 0);
    EXPECT_GE(c->rect.top, 0);
    EXPECT_LE(c->rect.left + c->rect.width, form.clientWidth);
    EXPECT_LE(c->rect.top + c->rect.height, form.clientHeight);
    if (c->kind == forms::Kind::kLabel) {
      EXPECT_GE(c->textRoom, c->rect.width);
      EXPECT_LE(c->rect.left + c->textRoom, form.clientWidth);
    }
    if (c->tabOrder >= 0) {
      EXPECT_TRUE(orders.insert(c->tabOrder).second) << "tab order taken twice";
      // Win32 orders the focus by creation, so the table lists it that way.
      EXPECT_GT(c->tabOrder, lastOrder) << "listed out of tab order";
      lastOrder = c->tabOrder;
    }
    EXPECT_EQ(&forms::ControlNamed(form, c->name), c);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, FormTableTest, ::testing::Values(&forms::kMainForm, &forms::kUploadForm),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
