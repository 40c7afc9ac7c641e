#include "commands/input.h"

#include <charconv>

#include "core/state.h"
#include "context/window_identity.h"
#include "core/log.h"
#include "core/text.h"
#include "win/key_event.h"
#include "win/sleep.h"
#include "win/window.h"
#include "core/utf8.h"

namespace {

// A press waits for a front window that can take it; a release always goes, so nothing is left
// held down.
void pressKey(BYTE vk) {
  if (inputMayGoToFront()) win::sendKeyEvent(vk, 0);
}
void releaseKey(BYTE vk) { win::sendKeyEvent(vk, KEYEVENTF_KEYUP); }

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

// This task's phone command under way (CommandInput) and what its first press found: whether its
// presses may go to the window in front.
thread_local int commandDepth = 0;
thread_local std::optional<bool> commandInputGoes;

// Whether the window in front may take a press, counted and told when it may not.
bool pressMayGo() {
  const HWND front = win::GetForegroundWindow();
  if (!windowOutranksUs(front)) return true;
  ++inputHeldForHigherWindow;
  // Told once per burst: the log line, the balloon (the tray's, through the service's call).
  if (logInputHeldForHigherWindow(getWindowIdentity(front).exeName) && serviceCalls.inputHeldForHigherWindow)
    serviceCalls.inputHeldForHigherWindow();
  return false;
}

}  // namespace

CommandInput::CommandInput() {
  if (commandDepth++ == 0) commandInputGoes.reset();
}

CommandInput::~CommandInput() {
  if (--commandDepth == 0) commandInputGoes.reset();
}

bool inputMayGoToFront() {
  if (sessionAway()) return false;  // at every press, also halfway through a command
  if (commandDepth > 0 && commandInputGoes) return *commandInputGoes;
  const bool goes = pressMayGo();
  if (commandDepth > 0) commandInputGoes = goes;
  return goes;
}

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
  if (!inputMayGoToFront()) return;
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

void sendButton(DWORD flags) {
  const bool press = flags & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN);
  if (press && !inputMayGoToFront()) return;
  win::mouse_event(flags, 0, 0, 0, 0);
}

void noteRefusedInput(UINT events) {
  // A refusal is not an error of ours and changes nothing the phone sees: the keys simply did not
  // arrive. It is counted so that it can be reported, once per burst rather than per event.
  refusedInputEvents += events;
  logRefusedInput(getWindowIdentity(win::GetForegroundWindow()).exeName);
}

void sendWheel(DWORD flags, int32_t amount) {
  if (!inputMayGoToFront()) return;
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
