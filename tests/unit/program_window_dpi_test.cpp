// What the consent prompt, the check window and the control window share at other DPIs: a control's
// place given at 96 DPI scaled side by side as Windows' MulDiv rounds, and a centred window kept on
// the screen.
#include <gtest/gtest.h>

#include "shell/program_window.h"

namespace {

TEST(ProgramWindowDpi, PlacesScaleSideBySide) {
  struct Case {
    TextBox at96;
    int dpi;
    TextBox scaled;
  };
  const Case cases[] = {
      {{16, 14, 390, 50}, 96, {16, 14, 390, 50}},       // the prompt's text: 96 DPI unchanged
      {{16, 14, 390, 50}, 144, {24, 21, 585, 75}},
      {{134, 78, 150, 32}, 120, {168, 98, 188, 40}},    // its middle button: 167.5 and 97.5 round up
      {{246, 210, 180, 32}, 192, {492, 420, 360, 64}},  // the check window's "Yeniden Denetle"
      {{-3, 0, 1, 1}, 144, {-5, 0, 2, 2}},              // halves away from zero on both sides
  };
  for (const Case& c : cases) EXPECT_EQ(scaleBoxToDpi(c.at96, c.dpi), c.scaled) << c.at96.x << " at " << c.dpi;
}

TEST(ProgramWindowDpi, ACentredWindowStaysOnTheScreen) {
  struct Case {
    int screenW, screenH, w, h;
    ScreenPoint at;
  };
  const Case cases[] = {
      {1920, 1080, 430, 170, {745, 455}},   // the prompt at 96 DPI
      {1920, 1080, 645, 255, {637, 412}},   // at 144 DPI
      {1280, 720, 1280, 450, {0, 135}},     // as wide as the screen
      {800, 600, 960, 900, {0, 0}},         // larger: the title bar stays reachable
  };
  for (const Case& c : cases)
    EXPECT_EQ(centredOnScreen(c.screenW, c.screenH, c.w, c.h), c.at) << c.w << "x" << c.h << " on " << c.screenW;
}

}  // namespace
