#include "service/sync_packet.h"

#include <algorithm>

#include "apps/running_apps.h"
#include "context/context.h"
#include "core/media_clock.h"
#include "core/state.h"
#include "telemetry/telemetry.h"
#include "win/window.h"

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
