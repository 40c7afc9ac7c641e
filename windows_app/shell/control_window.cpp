#include "shell/control_window.h"

#include "apps/launch.h"
#include "core/clocks.h"
#include "core/log.h"
#include "core/state.h"
#include "core/utf8.h"
#include "win/tray.h"

WindowOrigin controlWindowOrigin(int cx, int cy, int dpi) {
  // At 96 DPI: 466 = 430 + 36, 417 = 345 + 72. A screen too small for that gets 100, not a
  // position off its left or top edge.
  const auto s = [dpi](int px) { return scaleToDpi(px, dpi); };
  auto keep = [&](int v) { return v < s(40) ? s(100) : v; };
  return {keep(cx - s(controlWindowWidth) - s(36)), keep(cy - s(controlWindowHeight) - s(72))};
}

void startControlWindowTimer() {
  win::SetTimer(hwndMain.load(), 1, static_cast<UINT>(uiRefreshPeriod.count()));
}

bool openLogFile() {
  flushLog();  // the user sees every line logged so far
  const Utf16String path = logFilePath();
  return !path.empty() && shellOpen(utf8FromUtf16(path.c_str(), path.size()));
}
