#include "shell/program_window.h"

#include "core/rounding.h"

int scaleToDpi(int px, int dpi) {
  // Exact for every size a window has: a half (px * dpi = 96 k + 48) is a double without error.
  return roundToInt32(static_cast<double>(px) * dpi / 96);
}
