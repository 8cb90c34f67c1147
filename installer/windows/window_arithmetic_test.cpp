/*
 * Checks the window arithmetic with traced numbers: timer ids and their wrap, rectangles rescaled
 * with the 78-pixel frame kept, and client sizes for layout units.
 */
#include "installer/windows/window_arithmetic.h"

#include <gtest/gtest.h>

namespace {

using WindowArithmetic::ClientSizeFor;
using WindowArithmetic::NextTimerId;
using WindowArithmetic::RescaleWindowRect;

TEST(WindowArithmetic, TimerIdsFollowTheWindowsOwnAndWrapBackToThem) {
  // Starting from kFirstTimerId itself, the first id is one above it.
  uint64_t last = WindowArithmetic::kFirstTimerId;
  EXPECT_EQ(NextTimerId(&last), 0x3001u);
  EXPECT_EQ(NextTimerId(&last), 0x3002u);
  EXPECT_EQ(last, 0x3002u);
  // Past the largest id the count starts again above the slide (30) and animation (31)
  // timers, never on them.
  last = UINT64_MAX;
  EXPECT_EQ(NextTimerId(&last), 0x3000u);
  EXPECT_EQ(NextTimerId(&last), 0x3001u);
}

TEST(WindowArithmetic, RescaleKeepsTheFrameAndThePosition) {
  const struct {
    RECT rect;
    int old_scale, new_scale;
    LONG width, height;
  } cases[] = {
      {{100, 100, 818, 638}, 100, 200, 1358, 998},    // 718 x 538 doubled, the frame kept
      {{0, 0, 718, 478}, 100, 150, 1038, 678},         // the collapsed window at 150%
      {{0, 0, 1038, 678}, 150, 100, 718, 478},         // and back
      {{0, 0, 778, 778}, 175, 180, 798, 798},          // 700 x 1.8 / 1.75 = 720 exactly
      {{-1920, 0, -1042, 878}, 125, 140, 974, 974},   // left of the main monitor alike
      {{-100, -50, 318, 368}, 125, 175, 554, 554},
  };
  // First case: width 718 less 78 is 640, doubled 1280, plus 78 is 1358; height 538 gives 460,
  // 920, 998. The fifth: width 878 less 78 is 800, and 800 x 140 / 125 = 896, plus 78 is 974,
  // whatever the negative left.
  for (const auto& c : cases) {
    const RECT out = RescaleWindowRect(c.rect, c.old_scale, c.new_scale);
    EXPECT_EQ(out.left, c.rect.left);
    EXPECT_EQ(out.top, c.rect.top);
    EXPECT_EQ(out.right - out.left, c.width) << c.old_scale << "->" << c.new_scale << " at " << c.rect.left;
    EXPECT_EQ(out.bottom - out.top, c.height) << c.old_scale << "->" << c.new_scale << " at " << c.rect.left;
  }
  // A scale of 0 returns the rectangle as given.
  const RECT kept = RescaleWindowRect(RECT{1, 2, 3, 4}, 0, 150);
  EXPECT_EQ(kept.right, 3);
  EXPECT_EQ(kept.bottom, 4);
}

TEST(WindowArithmetic, ClientSizeIsScaledContentPlusFrame) {
  EXPECT_EQ(ClientSizeFor(640, 400, 100).cx, 718);
  EXPECT_EQ(ClientSizeFor(640, 400, 100).cy, 478);
  // 640 x 150 / 100 = 960 and 400 gives 600, each plus the 78-pixel frame.
  EXPECT_EQ(ClientSizeFor(640, 400, 150).cx, 1038);
  EXPECT_EQ(ClientSizeFor(640, 400, 150).cy, 678);
}

}  // namespace
