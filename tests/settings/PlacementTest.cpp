#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/Placement.h"

// Found by argument lookup, so it must sit beside WindowRect.
static std::ostream& operator<<(std::ostream& out, const WindowRect& r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const WindowRect kFullHd{0, 0, 1920, 1080};
const WindowRect kRightOfFullHd{1920, 0, 3840, 1080};
const WindowRect kLeftLower{-1920, 200, 0, 1280};

struct FitCase {
  const char* name;
  std::vector<WindowRect> monitors;
  WindowRect rect;
  WindowRect expected;
};

const FitCase kFitCases[] = {
    // Already on a monitor: nothing moves.
    {"OnMonitor0", {kFullHd, kRightOfFullHd}, {100, 100, 527, 283}, {100, 100, 527, 283}},
    {"ExactlyFillsMonitor", {kFullHd}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
    {"WhollyOnMonitor1Only", {kFullHd, kRightOfFullHd}, {2000, 100, 2427, 283}, {2000, 100, 2427, 283}},
    {"OnFirstMonitorOverhangOnSecondFromItsTop", {kFullHd, kLeftLower},
     {100, 100, 500, 400}, {100, 100, 500, 400}},

    // Moved by the least distance, size kept.
    {"TenPixelsOutRight", {kFullHd}, {1503, 100, 1930, 283}, {1493, 100, 1920, 283}},
    {"OutLeft", {kFullHd}, {-5, 100, 422, 283}, {0, 100, 427, 283}},
    {"OutTop", {kFullHd}, {100, -50, 527, 133}, {100, 0, 527, 183}},
    {"OutBottom", {kFullHd}, {100, 1000, 527, 1183}, {100, 897, 527, 1080}},
    {"FarOffTopLeft", {kFullHd}, {-32000, -32000, -31573, -31817}, {0, 0, 427, 183}},

    // Larger than the monitor: cut to it.
    {"LargerBothWays", {kFullHd}, {100, 100, 2100, 1300}, {0, 0, 1920, 1080}},
    {"TallerOnly", {kFullHd}, {100, 100, 527, 1300}, {100, 0, 527, 1080}},
    {"WiderOnly", {kFullHd}, {-300, 100, 2300, 283}, {0, 100, 1920, 283}},

    // The monitor it sticks out of least wins.
    {"StraddlingGoesToSecond", {kFullHd, kRightOfFullHd}, {1800, 0, 2227, 183}, {1920, 0, 2347, 183}},
    {"StraddlingGoesToFirst", {kFullHd, kRightOfFullHd}, {1700, 0, 2010, 183}, {1610, 0, 1920, 183}},
    {"TopTermFromSecondMonitorsTop", {kFullHd, kLeftLower},
     {-1000, 100, -600, 400}, {-1000, 200, -600, 500}},
    {"FarOffPicksNearerSecond", {kFullHd, kLeftLower},
     {-32000, -32000, -31589, -31855}, {-1920, 200, -1509, 345}},

    // Ties go to the monitor listed first.
    {"TieFirstListed", {kFullHd, kRightOfFullHd}, {1720, 0, 2120, 183}, {1520, 0, 1920, 183}},
    {"TieFirstListedReversed", {kRightOfFullHd, kFullHd}, {1720, 0, 2120, 183}, {1920, 0, 2320, 183}},

    // Overhangs of 1000000000 or more never count as best: monitor 0 is used
    // even when another monitor is nearer.
    {"SecondOverhangJustBelowLimit", {kFullHd, kRightOfFullHd},
     {3413 + 999999999, 0, 3840 + 999999999, 183}, {3413, 0, 3840, 183}},
    {"SecondOverhangAtLimit", {kFullHd, kRightOfFullHd},
     {3413 + 1000000000, 0, 3840 + 1000000000, 183}, {1493, 0, 1920, 183}},
    {"AllOverhangsHuge", {kFullHd, kRightOfFullHd},
     {2000000000, 2000000000, 2000000427, 2000000183}, {1493, 897, 1920, 1080}},

    // Edges at the ends of the 32-bit range.
    {"NearInt32Max", {kFullHd}, {kMax - 427, kMax - 183, kMax, kMax}, {1493, 897, 1920, 1080}},
    {"WholeInt32Range", {kFullHd, kRightOfFullHd}, {kMin, kMin, kMax, kMax}, {0, 0, 1920, 1080}},
    {"NearInt32Min", {kRightOfFullHd}, {kMin, kMin, kMin + 427, kMin + 183}, {1920, 0, 2347, 183}},

    // No monitor reported: left as it is.
    {"NoMonitors", {}, {-32000, -32000, -31573, -31817}, {-32000, -32000, -31573, -31817}},
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitToMonitorTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToMonitorTest, PlacesRectangle) {
  const FitCase& c = GetParam();
  WindowRect rect = c.rect;
  FitToMonitor(rect, c.monitors);
  EXPECT_EQ(rect, c.expected) << "from " << c.rect;
}

INSTANTIATE_TEST_SUITE_P(Cases, FitToMonitorTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A window that logs the order in which its edges are set.
class LoggingWindow : public WindowGeometry {
 public:
  LoggingWindow(int32_t left, int32_t top, int32_t width, int32_t height)
      : left_(left), top_(top), width_(width), height_(height) {}
  int32_t Left() const override { return left_; }
  int32_t Top() const override { return top_; }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  void SetLeft(int32_t v) override { left_ = v, log += "L"; }
  void SetTop(int32_t v) override { top_ = v, log += "T"; }
  void SetWidth(int32_t v) override { width_ = v, log += "W"; }
  void SetHeight(int32_t v) override { height_ = v, log += "H"; }
  std::string log;

 private:
  int32_t left_, top_, width_, height_;
};

TEST(FitWindowToMonitorTest, AppliesLeftWidthTopHeightInThatOrder) {
  LoggingWindow window(1800, 1000, 2000, 1200);
  FitWindowToMonitor(window, {kFullHd});
  EXPECT_EQ(window.log, "LWTH");
  EXPECT_EQ(window.Left(), 0);
  EXPECT_EQ(window.Top(), 0);
  EXPECT_EQ(window.Width(), 1920);
  EXPECT_EQ(window.Height(), 1080);
}

TEST(FitWindowToMonitorTest, StoredPositionAtEndsOfInt32RangeComesBack) {
  // left + width and top + height lie outside 32 bits here.
  LoggingWindow high(kMax, kMax, 427, 183);
  FitWindowToMonitor(high, {kFullHd});
  EXPECT_EQ(high.Left(), 1493);
  EXPECT_EQ(high.Top(), 897);
  EXPECT_EQ(high.Width(), 427);
  EXPECT_EQ(high.Height(), 183);

  // Both overhangs pass 1000000000, so monitor 0 takes it, not the nearer one.
  LoggingWindow low(kMin, kMin, 427, 183);
  FitWindowToMonitor(low, {kFullHd, kLeftLower});
  EXPECT_EQ(low.Left(), 0);
  EXPECT_EQ(low.Top(), 0);
  EXPECT_EQ(low.Width(), 427);
  EXPECT_EQ(low.Height(), 183);
}

}  // namespace
