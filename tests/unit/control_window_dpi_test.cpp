// The control window's sizes at other DPIs: 96-DPI pixels scaled as Windows' MulDiv rounds, and the
// window's place kept off the screen's edges at every DPI.
#include <gtest/gtest.h>

#include "shell/control_window.h"

namespace {

TEST(ControlWindowDpi, SizesScaleRoundingHalvesAwayFromZero) {
  struct Case {
    int px, dpi, scaled;
  };
  const Case cases[] = {
      {430, 96, 430}, {345, 96, 345}, {-15, 96, -15},  // 96 DPI: today's sizes exactly
      {430, 144, 645}, {345, 144, 518}, {-15, 144, -23}, {-14, 144, -21}, {18, 144, 27},
      {345, 120, 431}, {-15, 120, -19}, {0, 192, 0}, {32, 192, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(scaleToDpi(c.px, c.dpi), c.scaled) << c.px << " at " << c.dpi;
}

TEST(ControlWindowDpi, ThePlaceScalesWithTheWindowAndStaysOnScreen) {
  struct Case {
    int cx, cy, dpi, x, y;
  };
  const Case cases[] = {
      {1920, 1080, 96, 1920 - 466, 1080 - 417},
      {2880, 1620, 144, 2880 - 699, 1620 - 626},  // 645 + 54, 518 + 108
      {600, 500, 144, 150, 150},                  // too small: 100 scaled
  };
  for (const Case& c : cases) {
    const WindowOrigin at = controlWindowOrigin(c.cx, c.cy, c.dpi);
    EXPECT_EQ(at.x, c.x) << c.cx << " at " << c.dpi;
    EXPECT_EQ(at.y, c.y) << c.cy << " at " << c.dpi;
  }
}

}  // namespace
