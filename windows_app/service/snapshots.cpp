#include "service/snapshots.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "apps/running_apps.h"
#include "context/context.h"
#include "core/clocks.h"
#include "core/media_clock.h"
#include "core/task.h"
#include "service/send_queue.h"
#include "telemetry/telemetry.h"
#include "win/cursor.h"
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

SyncPacket buildSyncPacket() {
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
  p.ContextSubtitle = ctx.subtitle;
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

void greetWhenReady(const ConnectionPtr& c) {
  {
    std::lock_guard lock(snapshotMu);
    phonesToGreet.push_back(c);
  }
  snapshotWake.notify_one();
}

void runSnapshotTask(bool periodic) {
  using clock = std::chrono::steady_clock;
  auto nextTurn = clock::now() + snapshotPeriod;
  for (;;) {
    std::deque<ConnectionPtr> fresh;
    {
      std::unique_lock lock(snapshotMu);
      const auto someoneToGreet = [] { return !phonesToGreet.empty(); };
      if (!periodic || getClientCount() == 0) {
        // No phone, no clock: sleep until one comes. Its turns start 500 ms after its greeting.
        snapshotWake.wait(lock, someoneToGreet);
        nextTurn = clock::now() + snapshotPeriod;
      } else {
        snapshotWake.wait_until(lock, nextTurn, someoneToGreet);
      }
      fresh.swap(phonesToGreet);
    }
    // It reads no pointer and sends no input, but it asks about windows and the screen: any first
    // contact with the display that one of those calls makes is taken in turn too (from the
    // first phone on).
    win::joinDisplay();
    if (!fresh.empty()) {
      // One snapshot greets every phone that came meanwhile.
      if (const Line snapshot = greetingSnapshot())
        for (const auto& c : fresh) greetPhone(c, snapshot);
    }
    if (periodic && clock::now() >= nextTurn) {
      periodicSnapshotTurn();
      // Turns start at least 500 ms apart: the pause does not make up for the time a turn took.
      nextTurn = clock::now() + snapshotPeriod;
    }
  }
}
