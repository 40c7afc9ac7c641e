#include "shell/control_window.h"

WindowOrigin controlWindowOrigin(int cx, int cy) {
  // 430 x 345 window: 466 = 430 + 36, 417 = 345 + 72. A screen too small for that gets 100, not
  // a position off its left or top edge.
  auto keep = [](int v) { return v < 40 ? 100 : v; };
  return {keep(cx - 466), keep(cy - 417)};
}
