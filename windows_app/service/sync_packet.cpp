#include "service/sync_packet.h"

#include <algorithm>
#include <mutex>

#include "apps/running_apps.h"
#include "context/context.h"
#include "service/state.h"
#include "telemetry/telemetry.h"

namespace {

// Makes the two-value clock update one step, so builds running at the same moment never
// leave curScrubVal describing a different position than curMediaSec.
std::mutex mediaClockMu;

bool isScrubberMode(const std::string& mode) {
  return mode == "safari_yt" || mode == "safari_shorts" || mode == "safari_video" || mode == "video";
}

}  // namespace

void advanceMediaClock() {
  if (!curPlaying) return;
  std::lock_guard lock(mediaClockMu);
  const double sec = std::min(curDuration, curMediaSec + 0.5);
  curMediaSec = sec;
  curScrubVal = sec / std::max(1.0, curDuration);
}

SyncPacket buildSyncPacket() {
  sampleWindowsHardwareTelemetry();
  const WindowsContext ctx = detectWindowsContext();
  advanceMediaClock();

  double pktProg = 0, pktCurSec = 0, pktDur = 0;
  std::optional<std::string> pktScrubLbl;
  if (isScrubberMode(ctx.mode)) {
    std::lock_guard lock(mediaClockMu);
    pktDur = curDuration;
    pktCurSec = curMediaSec;
    pktProg = curScrubVal;
    pktScrubLbl = "Video Zaman";
  }
  std::vector<RunningAppItem> apps = getDynamicWindowsAppList();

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
