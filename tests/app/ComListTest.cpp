#include <gtest/gtest.h>

#include <string>

#include "app/MainController.h"

TEST(ComListTest, EntriesRunFromCom1ToCom20) {
  EXPECT_EQ(ComEntryText(0), "COM1");
  EXPECT_EQ(ComEntryText(9), "COM10");
  EXPECT_EQ(ComEntryText(19), "COM20");
}

// Typed "COMn" names port n, in the list or beyond it (USB adapters often get
// numbers above 20); anything else names none, as before.
TEST(ComListTest, TypedTextNamesItsPortOrNone) {
  struct Case {
    const char* text;
    int32_t index;
  };
  const Case cases[] = {
      {"COM1", 0},     {"COM3", 2},       {"com3", 2},      {"Com20", 19},    {"COM10", 9},
      {"COM21", 20},   {"com27", 26},     {"cOm256", 255},  {"COM2147483647", 2147483646},
      {"COM2147483648", -1},  {"COM99999999999", -1},
      {"COM0", -1},    {"COM", -1},       {"", -1},         {"COM3 ", -1},    {" COM3", -1},
      {"COM03", -1},   {"COM1x", -1},     {"COM-1", -1},    {"COM+1", -1},    {"CON3", -1},
      {"ComboBoxComPort", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ComIndexForText(c.text), c.index) << '"' << c.text << '"';
}
