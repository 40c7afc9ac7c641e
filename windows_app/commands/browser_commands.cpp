// The browser., safari. and yt. families: tab and navigation chords, opening addresses, video
// playback keys and the seek scrubber with its estimate of the playback position.
#include "commands/browser_commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "apps/launch.h"
#include "commands/actions.h"
#include "commands/input.h"
#include "core/media_clock.h"
#include "core/text.h"
#include "core/state.h"

namespace {

constexpr std::string_view browserSeparator = "::BROWSER::";
constexpr std::string_view youTubeRequest = "default::BROWSER::https://www.youtube.com/";

// Moves the position estimate by `seconds` (negative: back) and taps the page's seek key.
void step(double seconds, BYTE key) {
  stepMediaClock(seconds);
  tapVk(key);
}

void rew5(const CommandArgs&) { step(-5, VK_LEFT); }
void fwd5(const CommandArgs&) { step(5, VK_RIGHT); }
void rew10(const CommandArgs&) { step(-10, 'J'); }
void fwd10(const CommandArgs&) { step(10, 'L'); }

// Jumps to a new tenth of the video with its digit key, or nudges within the same tenth with the
// arrow keys; small changes tap nothing.
void scrub(const CommandArgs& a) {
  const double clamped = std::clamp(a.val, 0.0, 1.0);
  const double cur = seekMediaClock(clamped);
  const int prevDec = static_cast<int>(std::floor(10 * cur));
  const int newDec = std::min(9, static_cast<int>(std::floor(10 * clamped)));
  if (newDec >= 0 && newDec != prevDec)
    tapVk(static_cast<BYTE>('0' + newDec));
  else if (clamped - cur > 0.015)
    tapVk(VK_RIGHT);
  else if (cur - clamped > 0.015)
    tapVk(VK_LEFT);
}

void openYouTube(const CommandArgs&) { openURLsWithBrowser(youTubeRequest); }

void openUrl(const CommandArgs& a) {
  if (!a.str.empty()) openURLsWithBrowser(a.str);
}

constexpr ActionEntry rows[] = {
    {"browser.new_tab", chordAction<VK_CONTROL, 'T'>},
    {"browser.close_tab", chordAction<VK_CONTROL, 'W'>},
    {"browser.next_tab", chordAction<VK_CONTROL, VK_TAB>},
    {"browser.prev_tab", chordAction<VK_CONTROL, VK_SHIFT, VK_TAB>},
    {"browser.back", chordAction<VK_MENU, VK_LEFT>},
    {"browser.forward", chordAction<VK_MENU, VK_RIGHT>},
    {"browser.reload", chordAction<VK_CONTROL, 'R'>},
    {"browser.search", chordAction<VK_CONTROL, 'L'>},
    {"browser.open_yt", openYouTube},
    {"browser.open_url", openUrl},
    {"browser.open_multi_url", openUrl},

    {"safari.new_tab", chordAction<VK_CONTROL, 'T'>},
    {"safari.close_tab", chordAction<VK_CONTROL, 'W'>},
    {"safari.next_tab", chordAction<VK_CONTROL, VK_TAB>},
    {"safari.prev_tab", chordAction<VK_CONTROL, VK_SHIFT, VK_TAB>},
    {"safari.back", chordAction<VK_MENU, VK_LEFT>},
    {"safari.forward", chordAction<VK_MENU, VK_RIGHT>},
    {"safari.reload", chordAction<VK_CONTROL, 'R'>},
    {"safari.focus_url", chordAction<VK_CONTROL, 'L'>},

    {"yt.play_pause", playToggleAction<'K'>},
    {"yt.mute", toggleMute},
    {"yt.next", chordAction<VK_SHIFT, 'N'>},
    {"yt.prev", chordAction<VK_SHIFT, 'P'>},
    {"yt.rew5", rew5},
    {"yt.fwd5", fwd5},
    {"yt.rew10", rew10},
    {"yt.fwd10", fwd10},
    {"yt.scrub", scrub},
    {"yt.shorts_next", keyAction<VK_DOWN>},
    {"yt.shorts_prev", keyAction<VK_UP>},
    {"yt.shorts_like", keyAction<'L'>},
    {"yt.fullscreen", keyAction<'F'>},
};

}  // namespace

void openURLsWithBrowser(std::string_view raw) {
  std::string browserID = "default";
  std::string_view list = raw;
  if (const auto at = raw.find(browserSeparator); at != std::string_view::npos) {
    browserID = std::string(trimSpace(raw.substr(0, at)));
    list = raw.substr(at + browserSeparator.size());
  }
  // Written once at start-up, before any connection exists: read without a lock.
  const auto found = installedPaths.find(browserID);
  const std::string path = found == installedPaths.end() ? std::string() : found->second;
  const bool useDefault = path.empty() || browserID == "default";

  for (std::size_t start = 0; start <= list.size();) {
    std::size_t bar = list.find('|', start);
    if (bar == std::string_view::npos) bar = list.size();
    const std::string_view item = trimSpace(list.substr(start, bar - start));
    start = bar + 1;
    if (item.empty()) continue;
    const std::string url = hasWebScheme(item) ? std::string(item) : "https://" + std::string(item);
    if (useDefault)
      openInDefaultBrowser(url);
    else
      startProgram(path, std::span<const std::string>(&url, 1));
  }
}

std::span<const ActionEntry> browserActions() { return rows; }
