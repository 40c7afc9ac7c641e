#include "commands/screen_size.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/clocks.h"
#include "win/display.h"
#include "win/system.h"

namespace {

uint64_t nextDeskCheck = 0;  // on GetTickCount64; UI thread

BOOL CALLBACK addMonitor(HMONITOR, HDC, LPRECT r, LPARAM data) {
  Desk& desk = *reinterpret_cast<Desk*>(data);
  if (desk.count == maxDeskMonitors) return FALSE;
  desk.monitors[desk.count++] = {r->left, r->top, r->right, r->bottom};
  return TRUE;
}

// The last pixel a monitor lets the pointer reach along one axis.
double lastReachable(int from, int to) { return from + std::max(100, to - from - 1); }

}  // namespace

void refreshDeskMonitors() {
  Desk desk;
  if (!win::EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&desk)) || desk.count == 0)
    desk = Desk{1, {{0, 0, win::GetSystemMetrics(SM_CXSCREEN), win::GetSystemMetrics(SM_CYSCREEN)}}};
  std::lock_guard lock(deskMu);
  keptDesk = desk;
}

void refreshDeskMonitorsWhenDue() {
  const uint64_t now = win::GetTickCount64();
  if (now < nextDeskCheck) return;
  refreshDeskMonitors();
  nextDeskCheck = now + static_cast<uint64_t>(screenSizeCheckPeriod.count());
}

Desk deskMonitors() {
  {
    std::lock_guard lock(deskMu);
    if (keptDesk.count > 0) return keptDesk;
  }
  refreshDeskMonitors();
  std::lock_guard lock(deskMu);
  return keptDesk;
}

DeskPoint clampToDesk(const Desk& desk, double x, double y) {
  if (desk.count == 0) return {x, y};
  // Into the desk's bounding box first, so that distances stay finite however far the point is.
  double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
  for (int i = 0; i < desk.count; ++i) {
    const DeskRect& m = desk.monitors[i];
    minX = std::min<double>(minX, m.left);
    minY = std::min<double>(minY, m.top);
    maxX = std::max(maxX, lastReachable(m.left, m.right));
    maxY = std::max(maxY, lastReachable(m.top, m.bottom));
  }
  x = std::clamp(x, minX, maxX);
  y = std::clamp(y, minY, maxY);
  DeskPoint best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < desk.count; ++i) {
    const DeskRect& m = desk.monitors[i];
    const DeskPoint p{std::clamp<double>(x, m.left, lastReachable(m.left, m.right)),
                      std::clamp<double>(y, m.top, lastReachable(m.top, m.bottom))};
    const double d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
    if (d < bestDistance) {
      bestDistance = d;
      best = p;
    }
  }
  return best;
}
