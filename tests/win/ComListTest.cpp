/*
 * Checks the two-way mapping between COM list positions and port names: ComEntryText turns a
 * zero-based index into a name, and ComIndexForText turns typed text back into an index or -1.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/MainController.h"

TEST(ComListTest, EntriesRunFromCom1ToCom20) {
  EXPECT_EQ(ComEntryText(0), "COM1");
  EXPECT_EQ(ComEntryText(9), "COM10");
  EXPECT_EQ(ComEntryText(19), "COM20");
}

TEST(ComListTest, TypedTextSelectsTheEntryItNamesOrNone) {
  struct Case {
    const char* text;
    int32_t index;
  };
  // Letter case is ignored, but spaces, leading zeros, trailing characters and numbers outside 1
  // to 20 all give -1.
  const Case cases[] = {
      {"COM1", 0},   {"COM3", 2},   {"com3", 2},  {"Com20", 19}, {"COM10", 9},
      {"COM21", -1}, {"COM0", -1},  {"COM", -1},  {"", -1},      {"COM3 ", -1},
      {" COM3", -1}, {"COM03", -1}, {"COM1x", -1}, {"ComboBoxComPort", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ComIndexForText(c.text), c.index) << '"' << c.text << '"';
}
