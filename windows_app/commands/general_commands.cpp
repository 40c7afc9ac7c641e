// The general families: sys. (volume, brightness, mute, switching and launching applications),
// gen. (editing chords), kbd. (keys and typed text), media., win. and doc.
#include "commands/general_commands.h"

#include <algorithm>
#include <cmath>

#include "apps/activation.h"
#include "commands/actions.h"
#include "commands/input.h"
#include "core/rounding.h"
#include "powershell/powershell_host.h"
#include "core/state.h"

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Moves the system volume toward `val` with the volume keys: 25 steps span the whole range, at
// least one step for a change above 1 %, at most 6 per command. The master volume reader later
// replaces curVolume with the true level.
void setVolume(const CommandArgs& a) {
  const double diff = a.val - curVolume.load();
  curVolume = clamp01(a.val);
  double steps = std::min(6.0, std::round(25 * std::abs(diff)));  // in double: val may be huge
  if (steps < 1 && std::abs(diff) > 0.01) steps = 1;
  const BYTE key = diff > 0 ? VK_VOLUME_UP : VK_VOLUME_DOWN;
  for (int i = 0; i < static_cast<int>(steps); ++i) tapVk(key);
}

// The script goes to PowerShell on the brightness lane: the command never waits on the host's
// pipe, and of several quick changes only the newest is still run.
void setBrightness(const CommandArgs& a) {
  curBrightness = clamp01(a.val);
  offerToLane(brightnessLane, brightnessScript(roundToInt32(100 * curBrightness.load())),
              [](const std::string& script) { writeToPersistentPowerShell(script); });
}

void activateApp(const CommandArgs& a) {
  if (!a.str.empty()) activateOrLaunchWindowsApp(a.str);
}

void typeText(const CommandArgs& a) {
  if (!a.str.empty()) sendUnicodeText(a.str);
}

constexpr ActionEntry rows[] = {
    {"sys.volume", setVolume},
    {"sys.brightness", setBrightness},
    {"sys.mute", toggleMute},
    {"sys.mute_toggle", toggleMute},
    {"sys.esc", keyAction<VK_ESCAPE>},
    {"sys.alt_tab", chordAction<VK_MENU, VK_ESCAPE>},
    {"sys.next_app", chordAction<VK_MENU, VK_ESCAPE>},
    {"sys.app_switcher", chordAction<VK_MENU, VK_ESCAPE>},
    {"sys.prev_app", chordAction<VK_MENU, VK_SHIFT, VK_ESCAPE>},
    {"sys.screenshot", chordAction<VK_LWIN, VK_SHIFT, 'S'>},
    {"sys.activity_monitor", chordAction<VK_CONTROL, VK_SHIFT, VK_ESCAPE>},
    {"sys.launch_app", activateApp},
    {"sys.activate_app", activateApp},

    {"gen.back", chordAction<VK_MENU, VK_LEFT>},
    {"gen.undo", chordAction<VK_CONTROL, 'Z'>},
    {"gen.redo", chordAction<VK_CONTROL, 'Y'>},
    {"gen.cut", chordAction<VK_CONTROL, 'X'>},
    {"gen.copy", chordAction<VK_CONTROL, 'C'>},
    {"gen.paste", chordAction<VK_CONTROL, 'V'>},

    {"kbd.backspace", keyAction<VK_BACK>},
    {"kbd.enter", keyAction<VK_RETURN>},
    {"kbd.space", keyAction<VK_SPACE>},
    {"kbd.esc", keyAction<VK_ESCAPE>},
    {"kbd.char", typeText},
    {"kbd.type", typeText},

    {"media.play_pause", playToggleAction<VK_MEDIA_PLAY>},
    {"media.next", keyAction<VK_MEDIA_NEXT>},
    {"media.prev", keyAction<VK_MEDIA_PREV>},

    {"win.fullscreen", keyAction<'F'>},

    {"doc.size_inc", chordAction<VK_CONTROL, VK_SHIFT, VK_OEM_PERIOD>},
    {"doc.size_dec", chordAction<VK_CONTROL, VK_SHIFT, VK_OEM_COMMA>},
};

}  // namespace

std::string brightnessScript(int pct) {
  return "try { (Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods).WmiSetBrightness(1, " +
         std::to_string(pct) + ") } catch {}";
}

std::span<const ActionEntry> generalActions() { return rows; }
