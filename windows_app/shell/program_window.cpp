#include "shell/program_window.h"

int scaleToDpi(int px, int dpi) {
  const long long scaled = static_cast<long long>(px) * dpi;
  return static_cast<int>((scaled + (scaled < 0 ? -48 : 48)) / 96);
}
