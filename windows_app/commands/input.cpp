#include "commands/input.h"

#include <charconv>

#include "core/state.h"
#include "context/window_identity.h"
#include "core/log.h"
#include "core/text.h"
#include "win/sleep.h"
#include "win/window.h"
#include "core/utf8.h"

namespace {

// The keys that a PC keyboard sends with the E0 prefix. Sent without KEYEVENTF_EXTENDEDKEY, an
// arrow, Home, End, Page Up/Down, Insert or Delete is the numeric keypad's key of the same scan
// code, which TranslateMessage turns into a digit while NumLock is on; the media and volume keys
// share their scan codes with letters, which a program reading scan codes would see instead.
constexpr BYTE extendedKeys[] = {
    VK_PRIOR,    VK_NEXT,   VK_END,    VK_HOME,   VK_LEFT,        VK_UP,          VK_RIGHT,
    VK_DOWN,     VK_INSERT, VK_DELETE, VK_LWIN,   VK_RWIN,        VK_APPS,        VK_RCONTROL,
    VK_RMENU,    VK_NUMLOCK, VK_DIVIDE, VK_SNAPSHOT, VK_VOLUME_MUTE, VK_VOLUME_DOWN, VK_VOLUME_UP,
    VK_MEDIA_NEXT, VK_MEDIA_PREV, VK_MEDIA_PLAY,
};

bool isExtendedKey(BYTE vk) {
  for (BYTE k : extendedKeys)
    if (k == vk) return true;
  return false;
}

// Every key goes with its scan code in the current layout, since programs that read scan codes
// (games, remote desktops, some editors) would otherwise see no key at all.
void sendKey(BYTE vk, DWORD upFlag) {
  const auto scan = static_cast<BYTE>(win::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  win::keybd_event(vk, scan, upFlag | (isExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0), 0);
}

void pressKey(BYTE vk) { sendKey(vk, 0); }
void releaseKey(BYTE vk) { sendKey(vk, KEYEVENTF_KEYUP); }

// A decimal number with an optional sign, fraction and exponent; nothing else.
std::optional<double> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars would also take "inf", "nan" and a second sign.
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

void tapVk(BYTE vk) {
  pressKey(vk);
  win::Sleep(keyHoldMs);
  releaseKey(vk);
}

void tapShortcut(std::span<const BYTE> mods, BYTE vk) {
  for (BYTE m : mods) pressKey(m);
  win::Sleep(keyHoldMs);
  tapVk(vk);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) releaseKey(*it);
}

void togglePlayback(BYTE playKey) {
  curPlaying = !curPlaying.load();
  tapVk(playKey);
}

void toggleMute(const CommandArgs&) {
  curMuted = !curMuted.load();
  tapVk(VK_VOLUME_MUTE);
}

void sendUnicodeText(std::string_view text) {
  if (text.empty()) return;
  const auto units = utf16Ptr(text);
  if (!units) return;  // a NUL inside: refused whole
  for (const WCHAR* u = units.get(); *u; ++u) {
    INPUT records[2] = {};
    records[0].type = records[1].type = INPUT_KEYBOARD;
    records[0].ki.wScan = records[1].ki.wScan = static_cast<WORD>(*u);
    records[0].ki.dwFlags = KEYEVENTF_UNICODE;
    records[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    UINT taken = win::SendInput(2, records, sizeof(INPUT));
    // Windows may stop after the press: the release goes on its own, so that the window in front
    // is not left with a key down.
    if (taken == 1) taken += win::SendInput(1, &records[1], sizeof(INPUT));
    if (taken < 2) noteRefusedInput(2 - taken);
  }
}

void noteRefusedInput(UINT events) {
  // A refusal is not an error of ours and changes nothing the phone sees: the keys simply did not
  // arrive. It is counted so that it can be reported, once per burst rather than per event.
  refusedInputEvents += events;
  logRefusedInput(getWindowIdentity(win::GetForegroundWindow()).exeName);
}

void sendWheel(DWORD flags, int32_t amount) {
  // mouse_event takes the wheel amount as the bit pattern of the signed value.
  win::mouse_event(flags, 0, 0, static_cast<DWORD>(amount), 0);
}

void zoomChord(int32_t wheelData) {
  pressKey(VK_CONTROL);
  win::Sleep(wheelChordMs);
  sendWheel(MOUSEEVENTF_WHEEL, wheelData);
  win::Sleep(wheelChordMs);
  releaseKey(VK_CONTROL);
}

std::optional<CoordPair> splitCoordPair(std::string_view s) {
  std::string_view fields[2];
  int count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != ',' && s[i] != '|') continue;
    if (i > start) {
      if (count == 2) return std::nullopt;
      fields[count++] = s.substr(start, i - start);
    }
    start = i + 1;
  }
  if (count != 2) return std::nullopt;
  const auto x = parseDecimal(trimSpace(fields[0]));
  const auto y = parseDecimal(trimSpace(fields[1]));
  if (!x || !y) return std::nullopt;
  return CoordPair{*x, *y};
}
