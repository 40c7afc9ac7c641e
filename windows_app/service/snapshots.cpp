#include "service/snapshots.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

#include "apps/running_apps.h"
#include "context/context.h"
#include "context/window_identity.h"
#include "core/clocks.h"
#include "core/media_clock.h"
#include "core/task.h"
#include "service/send_queue.h"
#include "telemetry/telemetry.h"
#include "win/cursor.h"
#include "win/session.h"
#include "win/event.h"
#include "win/sleep.h"
#include "win/system.h"
#include "win/window.h"

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

// The last snapshot line built, and when (unixMs): a new phone may be greeted with it while it is
// young.
std::mutex recentSnapshotMu;
Line recentSnapshot;
int64_t recentSnapshotBuiltMs = 0;

// A move a little in the future was made by another task just now; one far in the future was made
// before the clock was set back, and holding snapshots until the clock caught up with it would
// leave phones without them for as long.
bool pointerIsMoving() {
  const int64_t age = unixMs() - lastMouseMoveMs;
  return age > -pointerQuietTime.count() && age < pointerQuietTime.count();
}

// Builds a snapshot line and keeps it as the most recent one; null when none could be built.
Line buildAndKeepSnapshot() {
  std::string line;
  if (!buildSnapshotLine(line)) return nullptr;
  Line snapshot = std::make_shared<const std::string>(std::move(line));
  std::lock_guard lock(recentSnapshotMu);
  recentSnapshot = snapshot;
  recentSnapshotBuiltMs = unixMs();
  return snapshot;
}

}  // namespace

namespace {

// What the phone shows in place of the context's subtitle while its commands cannot reach the PC.
constexpr std::string_view lockedSubtitle = "EKRAN KİLİTLİ";
constexpr std::string_view higherWindowSubtitle = "YÖNETİCİ PENCERESİ";

}  // namespace

SyncPacket buildSyncPacket() {
  // The secure desktop sends no notification: every snapshot looks whether input goes to ours.
  secureDesktopUp = !win::inputDesktopIsDefault();
  sampleWindowsHardwareTelemetry();
  // One look at the foreground serves the context and the running list: under Wine each look is a
  // round trip to the wineserver, and the two then agree on which window is in front.
  const HWND foreground = win::GetForegroundWindow();
  const WindowsContext ctx = detectWindowsContext(foreground);
  advanceMediaClock();

  double pktProg = 0, pktCurSec = 0, pktDur = 0;
  std::optional<std::string> pktScrubLbl;
  if (ctx.scrubAction) {
    const MediaClock clock = readMediaClock();
    pktDur = curDuration;
    pktCurSec = clock.seconds;
    pktProg = clock.fraction;
    pktScrubLbl = "Video Zaman";
  }
  std::vector<RunningAppItem> apps = getDynamicWindowsAppList(foreground);

  SyncPacket p;
  p.Type = "state";
  p.AppName = ctx.appName;
  p.ContextMode = ctx.mode;
  p.ContextSubtitle = sessionAway()                ? std::string(lockedSubtitle)
                      : windowOutranksUs(foreground) ? std::string(higherWindowSubtitle)
                                                     : ctx.subtitle;
  p.Volume = curVolume;
  p.IsMuted = curMuted;
  p.Brightness = curBrightness;
  p.MediaTitle = ctx.appName;
  p.MediaArtist = ctx.subtitle;
  p.IsPlaying = curPlaying;
  p.MediaProgress = pktProg;
  p.MediaCurrentTime = pktCurSec;
  p.MediaDuration = pktDur;
  p.IsYouTubeInSafari = ctx.isYT;
  p.HasTextSelection = false;
  p.HasClipboard = true;
  p.ClipboardPreview = "";
  p.ClipboardHistory.emplace();
  p.ScrubberLabel = pktScrubLbl;
  p.ScrubberValue = pktProg;
  p.ScrubberAction = ctx.scrubAction;
  if (!apps.empty()) p.RunningApps = std::move(apps);  // no entries: written as null
  p.Row1Buttons.emplace();
  p.Row2Buttons.emplace();
  p.CpuUsage = curCpuUsage;
  p.RamUsage = curRamUsage;
  p.GpuUsage = curGpuUsage;
  p.CpuTemp = curCpuTemp;
  p.GpuTemp = curGpuTemp;
  p.Fps = curFps;
  return p;
}

bool buildSnapshotLine(std::string& out) {
  out.clear();
  const WorkBeforeQuit work;
  if (!work) return false;
  if (!appendSyncPacketJson(out, buildSyncPacket())) {
    out.clear();
    return false;
  }
  out += '\n';
  return true;
}

Line greetingSnapshot() {
  if (isServicePaused()) return nullptr;
  {
    const auto maxAge = pointerIsMoving() ? greetingReuseAgeWhileMoving : greetingReuseAge;
    std::lock_guard lock(recentSnapshotMu);
    // A clock set back makes the age negative: that snapshot is not trusted to be recent.
    const int64_t age = unixMs() - recentSnapshotBuiltMs;
    if (recentSnapshot && age >= 0 && age < maxAge.count()) return recentSnapshot;
  }
  return buildAndKeepSnapshot();
}

void forgetRecentSnapshot() {
  std::lock_guard lock(recentSnapshotMu);
  recentSnapshot = nullptr;
}

bool periodicSnapshotTurn() {
  if (isServicePaused() || getClientCount() == 0) return false;
  // While the phone streams pointer moves, snapshot building stays out of the way.
  if (pointerIsMoving()) return false;
  if (const Line snapshot = buildAndKeepSnapshot()) broadcastLine(snapshot);
  return true;
}

namespace {

// What wakes the snapshot task before its time: a phone to greet. Made once, for the life of the
// process; null when Windows refused it (the task then looks every snapshotPeriod).
HANDLE snapshotWake() {
  static const HANDLE event = win::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

// Waits until woken or `ms` have passed on the system's tick (INFINITE: until woken).
void waitForSnapshotWake(DWORD ms) {
  if (const HANDLE wake = snapshotWake())
    win::WaitForSingleObject(wake, ms);
  else
    win::Sleep(std::min<DWORD>(ms, static_cast<DWORD>(snapshotPeriod.count())));
}

}  // namespace

void greetWhenReady(const ConnectionPtr& c) {
  {
    std::lock_guard lock(snapshotMu);
    phonesToGreet.push_back(c);
  }
  if (const HANDLE wake = snapshotWake()) win::SetEvent(wake);
}

void runSnapshotTask(bool periodic) {
  const uint64_t period = static_cast<uint64_t>(snapshotPeriod.count());
  bool clockRuns = false;  // phones are connected and turns are due every period
  uint64_t nextTurn = 0;   // on GetTickCount64
  for (;;) {
    std::deque<ConnectionPtr> fresh;
    {
      std::lock_guard lock(snapshotMu);
      fresh.swap(phonesToGreet);
    }
    // It reads no pointer and sends no input, but it asks about windows and the screen: any first
    // contact with the display that one of those calls makes is taken in turn too (from the
    // first phone on, so a PC no phone ever reaches keeps this thread off the display).
    if (!fresh.empty() || getClientCount() > 0) win::joinDisplay();
    // One snapshot greets every phone that came meanwhile.
    if (!fresh.empty())
      if (const Line snapshot = greetingSnapshot())
        for (const auto& c : fresh) greetPhone(c, snapshot);
    const uint64_t now = win::GetTickCount64();
    if (!periodic || getClientCount() == 0) {
      // No phone, no clock: sleep until one comes. Its turns start a period after its greeting.
      clockRuns = false;
      if (fresh.empty()) waitForSnapshotWake(INFINITE);
      continue;
    }
    if (!clockRuns) {
      clockRuns = true;
      nextTurn = now + period;
    }
    if (now >= nextTurn) {
      periodicSnapshotTurn();
      // Turns start at least a period apart: the pause does not make up for the time a turn took.
      nextTurn = win::GetTickCount64() + period;
      continue;
    }
    waitForSnapshotWake(static_cast<DWORD>(nextTurn - now));
  }
}
