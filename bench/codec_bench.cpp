// The wire codec against nlohmann/json on the two hot paths: writing a snapshot (every 500 ms per
// phone) and reading a command line (every command, up to one per pointer move).
//   cmake --preset bench && cmake --build build/bench --target codec_bench && build/bench/bench/codec_bench
#include "core/command_reader.h"
#include "core/wire.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

SyncPacket realisticPacket() {
  SyncPacket p;
  p.AppName = p.MediaTitle = "Google Chrome";
  p.ContextMode = "safari_yt";
  p.ContextSubtitle = p.MediaArtist = "MASAÜSTÜ";
  p.Volume = 0.65;
  p.Brightness = 0.8;
  p.IsPlaying = true;
  p.MediaProgress = p.ScrubberValue = 0.41736111111111113;
  p.MediaCurrentTime = 75.125;
  p.MediaDuration = 180;
  p.IsYouTubeInSafari = true;
  p.ClipboardHistory.emplace();
  p.ScrubberLabel = "Video Zaman";
  p.ScrubberAction = "yt.seek";
  p.RunningApps.emplace();
  const char* apps[][2] = {
      {"com.google.Chrome", "Google Chrome"},      {"com.microsoft.VSCode", "Visual Studio Code"},
      {"com.apple.finder", "Dosya Gezgini"},       {"com.spotify.client", "Spotify"},
      {"com.adobe.Photoshop", "Adobe Photoshop"},  {"com.microsoft.Word", "Microsoft Word"},
      {"com.microsoft.Powerpoint", "PowerPoint"},  {"org.videolan.vlc", "VLC media player"},
      {"com.discord.Discord", "Discord"},          {"com.valvesoftware.steam", "Steam"},
      {"org.mozilla.firefox", "Firefox"},          {"com.microsoft.edgemac", "Microsoft Edge"},
      {"win.app.Notepad", "Not Defteri"},          {"win.open.Hesap Makinesi", "Hesap Makinesi"},
      {"com.obsproject.obs-studio", "OBS Studio"}, {"com.blackmagic-design.DaVinciResolve", "DaVinci Resolve"},
  };
  for (std::size_t i = 0; i < std::size(apps); ++i) p.RunningApps->push_back({apps[i][0], apps[i][1], i == 0, i < 12});
  p.Row1Buttons.emplace();
  p.Row2Buttons.emplace();
  p.CpuUsage = 23;
  p.RamUsage = 61;
  p.GpuUsage = 31;
  p.CpuTemp = 54;
  p.GpuTemp = 49;
  p.Fps = 144;
  return p;
}

void BM_SnapshotOurs(benchmark::State& state) {
  const SyncPacket p = realisticPacket();
  std::string out;  // reused across snapshots, as the broadcaster does
  for (auto _ : state) {
    out.clear();
    appendSyncPacketJson(out, p);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_SnapshotOurs);

void BM_SnapshotNlohmann(benchmark::State& state) {
  const SyncPacket p = realisticPacket();
  std::size_t size = 0;
  for (auto _ : state) {
    nlohmann::json j;
    j["type"] = p.Type;
    j["appName"] = p.AppName;
    j["contextMode"] = p.ContextMode;
    j["contextSubtitle"] = p.ContextSubtitle;
    j["volume"] = p.Volume;
    j["isMuted"] = p.IsMuted;
    j["brightness"] = p.Brightness;
    j["mediaTitle"] = p.MediaTitle;
    j["mediaArtist"] = p.MediaArtist;
    j["isPlaying"] = p.IsPlaying;
    j["mediaProgress"] = p.MediaProgress;
    j["mediaCurrentTime"] = p.MediaCurrentTime;
    j["mediaDuration"] = p.MediaDuration;
    j["isYouTubeInSafari"] = p.IsYouTubeInSafari;
    j["hasTextSelection"] = p.HasTextSelection;
    j["hasClipboard"] = p.HasClipboard;
    j["clipboardPreview"] = p.ClipboardPreview;
    j["clipboardHistory"] = *p.ClipboardHistory;
    j["scrubberLabel"] = *p.ScrubberLabel;
    j["scrubberValue"] = p.ScrubberValue;
    j["scrubberAction"] = *p.ScrubberAction;
    nlohmann::json apps = nlohmann::json::array();
    for (const RunningAppItem& a : *p.RunningApps) {
      apps.push_back({{"bundleId", a.BundleID}, {"name", a.Name}, {"isActive", a.IsActive}, {"isRunning", a.IsRunning}});
    }
    j["runningApps"] = std::move(apps);
    j["row1"] = nlohmann::json::array();
    j["row2"] = nlohmann::json::array();
    j["cpuUsage"] = p.CpuUsage;
    j["ramUsage"] = p.RamUsage;
    j["gpuUsage"] = p.GpuUsage;
    j["cpuTemp"] = p.CpuTemp;
    j["gpuTemp"] = p.GpuTemp;
    j["fps"] = p.Fps;
    const std::string out = j.dump();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SnapshotNlohmann);

constexpr std::string_view numberLine = R"({"action":"ps.brush_size","value":0.2})";
constexpr std::string_view textLine = R"({"action":"kb.type","text":"Merhaba dünya, nasılsın? <3"})";

void commandOurs(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    std::optional<IncomingCmd> cmd = parseIncomingCmd(line);
    benchmark::DoNotOptimize(cmd);
  }
}

// nlohmann gets the easier job: exact key lookup instead of case-insensitive matching.
void commandNlohmann(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    std::optional<IncomingCmd> cmd;
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object()) {
      IncomingCmd c;
      if (auto it = j.find("action"); it != j.end() && it->is_string()) c.Action = it->get<std::string>();
      if (auto it = j.find("value"); it != j.end() && it->is_number()) c.Value = it->get<double>();
      if (auto it = j.find("text"); it != j.end() && it->is_string()) c.Text = it->get<std::string>();
      if (auto it = j.find("stringValue"); it != j.end() && it->is_string()) c.StringValue = it->get<std::string>();
      cmd = std::move(c);
    }
    benchmark::DoNotOptimize(cmd);
  }
}

BENCHMARK_CAPTURE(commandOurs, number, numberLine);
BENCHMARK_CAPTURE(commandNlohmann, number, numberLine);
BENCHMARK_CAPTURE(commandOurs, text, textLine);
BENCHMARK_CAPTURE(commandNlohmann, text, textLine);

}  // namespace
