// The core's unit tests and the Windows platform layer's tests, built for
// Windows (cmake/WindowsTests.cmake), run under Wine by that build's ctest:
// one case here, so that their verdict stands in the same summary.
#include <gtest/gtest.h>

#include "tests/e2e/Target.h"

namespace {

using namespace std::chrono_literals;

TEST(WineUnitTests, TheWindowsBuildsOwnTestsPass) {
  SKIP_UNLESS_AVAILABLE(Build::kWine);
  XvfbServer x;
  TempDir work;
  const Target target(Build::kWine, x);
  ProcessOptions options = target.Launch("", {}, x, "", work / "ctest.err");
  options.args = {"/usr/bin/env", "ctest", "--test-dir", WindowsBuildDirectory(), "--output-on-failure",
                  "--no-tests=error"};
  options.stdoutPath = work / "ctest.out";
  ChildProcess ctest(options);
  const auto code = ctest.Wait(380s);
  EXPECT_EQ(code, 0) << ReadFileText(work / "ctest.out") << ReadFileText(work / "ctest.err");
}

}  // namespace
