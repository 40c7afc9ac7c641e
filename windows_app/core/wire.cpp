#include "core/wire.h"

#include "core/json.h"

#include <charconv>

using namespace std::string_view_literals;

namespace {

void appendBool(std::string& out, bool b) { out += b ? "true"sv : "false"sv; }

void appendInt(std::string& out, int64_t v) {
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void appendOptString(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    appendJsonString(out, *s);
  } else {
    out += "null"sv;
  }
}

void appendStringList(std::string& out, const std::optional<std::vector<std::string>>& list) {
  if (!list) {
    out += "null"sv;
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out.push_back(',');
    appendJsonString(out, (*list)[i]);
  }
  out.push_back(']');
}

void appendRunningApps(std::string& out, const std::optional<std::vector<RunningAppItem>>& list) {
  if (!list) {
    out += "null"sv;
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    const RunningAppItem& a = (*list)[i];
    out += i ? ",{\"bundleId\":"sv : "{\"bundleId\":"sv;
    appendJsonString(out, a.BundleID);
    out += ",\"name\":"sv;
    appendJsonString(out, a.Name);
    out += ",\"isActive\":"sv;
    appendBool(out, a.IsActive);
    out += ",\"isRunning\":"sv;
    appendBool(out, a.IsRunning);
    out.push_back('}');
  }
  out.push_back(']');
}

void appendButtons(std::string& out, const std::optional<std::vector<DynamicButton>>& list) {
  if (!list) {
    out += "null"sv;
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    const DynamicButton& b = (*list)[i];
    out += i ? ",{\"id\":"sv : "{\"id\":"sv;
    appendJsonString(out, b.ID);
    out += ",\"label\":"sv;
    appendJsonString(out, b.Label);
    out += ",\"symbol\":"sv;
    appendJsonString(out, b.Symbol);
    out += ",\"style\":"sv;
    appendJsonString(out, b.Style);
    out += ",\"isActive\":"sv;
    appendBool(out, b.IsActive);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

bool appendSyncPacketJson(std::string& out, const SyncPacket& p) {
  const std::size_t mark = out.size();
  bool ok = true;  // false once a float cannot be written
  out += "{\"type\":"sv;
  appendJsonString(out, p.Type);
  out += ",\"appName\":"sv;
  appendJsonString(out, p.AppName);
  out += ",\"contextMode\":"sv;
  appendJsonString(out, p.ContextMode);
  out += ",\"contextSubtitle\":"sv;
  appendJsonString(out, p.ContextSubtitle);
  out += ",\"volume\":"sv;
  ok &= appendJsonFloat(out, p.Volume);
  out += ",\"isMuted\":"sv;
  appendBool(out, p.IsMuted);
  out += ",\"brightness\":"sv;
  ok &= appendJsonFloat(out, p.Brightness);
  out += ",\"mediaTitle\":"sv;
  appendJsonString(out, p.MediaTitle);
  out += ",\"mediaArtist\":"sv;
  appendJsonString(out, p.MediaArtist);
  out += ",\"isPlaying\":"sv;
  appendBool(out, p.IsPlaying);
  out += ",\"mediaProgress\":"sv;
  ok &= appendJsonFloat(out, p.MediaProgress);
  out += ",\"mediaCurrentTime\":"sv;
  ok &= appendJsonFloat(out, p.MediaCurrentTime);
  out += ",\"mediaDuration\":"sv;
  ok &= appendJsonFloat(out, p.MediaDuration);
  out += ",\"isYouTubeInSafari\":"sv;
  appendBool(out, p.IsYouTubeInSafari);
  out += ",\"hasTextSelection\":"sv;
  appendBool(out, p.HasTextSelection);
  out += ",\"hasClipboard\":"sv;
  appendBool(out, p.HasClipboard);
  out += ",\"clipboardPreview\":"sv;
  appendJsonString(out, p.ClipboardPreview);
  out += ",\"clipboardHistory\":"sv;
  appendStringList(out, p.ClipboardHistory);
  out += ",\"scrubberLabel\":"sv;
  appendOptString(out, p.ScrubberLabel);
  out += ",\"scrubberValue\":"sv;
  ok &= appendJsonFloat(out, p.ScrubberValue);
  out += ",\"scrubberAction\":"sv;
  appendOptString(out, p.ScrubberAction);
  out += ",\"runningApps\":"sv;
  appendRunningApps(out, p.RunningApps);
  out += ",\"row1\":"sv;
  appendButtons(out, p.Row1Buttons);
  out += ",\"row2\":"sv;
  appendButtons(out, p.Row2Buttons);
  out += ",\"cpuUsage\":"sv;
  appendInt(out, p.CpuUsage);
  out += ",\"ramUsage\":"sv;
  appendInt(out, p.RamUsage);
  out += ",\"gpuUsage\":"sv;
  appendInt(out, p.GpuUsage);
  out += ",\"cpuTemp\":"sv;
  appendInt(out, p.CpuTemp);
  out += ",\"gpuTemp\":"sv;
  appendInt(out, p.GpuTemp);
  out += ",\"fps\":"sv;
  appendInt(out, p.Fps);
  out.push_back('}');
  if (!ok) out.resize(mark);
  return ok;
}
