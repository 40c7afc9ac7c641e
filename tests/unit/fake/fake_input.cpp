#include <algorithm>
#include "fake/fake_input.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "fake/fake_process.h"
#include "fake/fake_session.h"
#include "fake/fake_sleep.h"
#include "fake/fake_window.h"
#include "win/activation.h"
#include "win/process.h"
#include "core/utf8.h"

FakeInput& fakeInput = *new FakeInput;  // never destroyed: tasks may call in as the process exits

namespace {

void log(std::string event) {
  std::lock_guard lock(fakeInput.mu);
  fakeInput.events.push_back(std::move(event));
}

std::string hex32(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string utf8(LPCWSTR s) {
  if (!s) return "";
  std::size_t n = 0;
  while (s[n]) ++n;
  return utf8FromUtf16(s, n);
}

// Whether `r` is the keyboard record Unicode typing must send, byte for byte: type 1, virtual key
// 0, the unit at offset 10, `flags` at 12, and zero everywhere else.
bool isUnicodeRecord(const INPUT& r, WORD unit, DWORD flags) {
  unsigned char expected[40] = {};
  expected[0] = 1;
  std::memcpy(expected + 10, &unit, 2);
  std::memcpy(expected + 12, &flags, 4);
  return std::memcmp(&r, expected, sizeof expected) == 0;
}

bool refused() {
  if (fakeDesktopAway()) return true;  // the lock screen or the secure desktop takes the input
  std::lock_guard lock(fakeInput.mu);
  return fakeInput.refusesInput;
}

// Input that Windows takes but drops on its way (UIPI: the window in front outranks the program;
// fake_window.h names the source): SendInput reports every record injected, nothing arrives.
bool droppedOnTheWay() { return fakeForegroundOutranksProgram(); }

// The fake's keyboard: a US layout's scan codes (set 1) and whether the key is one of the extended
// ones, which the hardware sends with the E0 prefix. Sources: Microsoft's keyboard scan code
// tables and "About Keyboard Input", Keystroke Message Flags (learn.microsoft.com), which names
// the extended keys: right Alt and Ctrl, Insert, Delete, Home, End, Page Up, Page Down, the
// arrows, NumLock, Break, Print Screen, and the keypad's divide and Enter; the Windows, Apps,
// media and volume keys are E0 keys in the same tables.
struct FakeKey {
  BYTE vk;
  BYTE scan;
  bool extended;
  char keypad;  // for the navigation keys: the keypad digit they share a scan code with, else 0
};
constexpr FakeKey fakeKeyboard[] = {
    {0x08, 0x0E, false, 0}, {0x09, 0x0F, false, 0}, {0x0D, 0x1C, false, 0}, {0x10, 0x2A, false, 0},
    {0x11, 0x1D, false, 0}, {0x12, 0x38, false, 0}, {0x1B, 0x01, false, 0}, {0x20, 0x39, false, 0},
    {0x21, 0x49, true, '9'}, {0x22, 0x51, true, '3'}, {0x23, 0x4F, true, '1'}, {0x24, 0x47, true, '7'},
    {0x25, 0x4B, true, '4'}, {0x26, 0x48, true, '8'}, {0x27, 0x4D, true, '6'}, {0x28, 0x50, true, '2'},
    {0x2C, 0x37, true, 0},   {0x2D, 0x52, true, '0'}, {0x2E, 0x53, true, '.'}, {0x5B, 0x5B, true, 0},
    {0x5C, 0x5C, true, 0},   {0x5D, 0x5D, true, 0},   {0x6F, 0x35, true, 0},   {0x90, 0x45, true, 0},
    {0xA3, 0x1D, true, 0},   {0xA5, 0x38, true, 0},   {0xAD, 0x20, true, 0},   {0xAE, 0x2E, true, 0},
    {0xAF, 0x30, true, 0},   {0xB0, 0x19, true, 0},   {0xB1, 0x10, true, 0},   {0xB3, 0x22, true, 0},
    {0xBA, 0x27, false, 0},  {0xBB, 0x0D, false, 0},  {0xBC, 0x33, false, 0},  {0xBD, 0x0C, false, 0},
    {0xBE, 0x34, false, 0},  {0xBF, 0x35, false, 0},  {0xC0, 0x29, false, 0},  {0xDB, 0x1A, false, 0},
    {0xDC, 0x2B, false, 0},  {0xDD, 0x1B, false, 0},  {0xDE, 0x28, false, 0},
    // An unassigned virtual key ("Virtual-Key Codes": 0xE8 is unassigned): no layout gives it a
    // scan code, so it reaches programs as a key that does nothing.
    {0xE8, 0x00, false, 0},
    // The function keys F1 to F12.
    {0x70, 0x3B, false, 0}, {0x71, 0x3C, false, 0}, {0x72, 0x3D, false, 0}, {0x73, 0x3E, false, 0},
    {0x74, 0x3F, false, 0}, {0x75, 0x40, false, 0}, {0x76, 0x41, false, 0}, {0x77, 0x42, false, 0},
    {0x78, 0x43, false, 0}, {0x79, 0x44, false, 0}, {0x7A, 0x57, false, 0}, {0x7B, 0x58, false, 0},
};
// The letters A to Z and the digits 0 to 9 of the main row.
constexpr BYTE letterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

std::optional<FakeKey> fakeKey(BYTE vk) {
  if (vk >= 'A' && vk <= 'Z') return FakeKey{vk, letterScans[vk - 'A'], false, 0};
  if (vk >= '1' && vk <= '9') return FakeKey{vk, static_cast<BYTE>(0x02 + vk - '1'), false, 0};
  if (vk == '0') return FakeKey{vk, 0x0B, false, 0};
  for (const auto& k : fakeKeyboard)
    if (k.vk == vk) return k;
  return std::nullopt;
}

// A lone Alt press and release opens the menu of the window in front, as DefWindowProc does on the
// WM_SYSKEYUP of Alt when no key came between ("Keyboard Input Notifications", WM_SYSKEYUP; Office
// shows its key tips the same way). Any other key or button between cancels it.
struct AltTracking {
  bool down = false;
  bool otherInput = false;  // a key or button came after the press
  HWND windowAtPress = nullptr;
};
AltTracking alt;  // fakeInput.mu

void noteOtherInput() {
  std::lock_guard lock(fakeInput.mu);
  alt.otherInput = true;
}

// What a well-formed key event does to the Alt tracking; logs the menu when one opens.
void trackAlt(BYTE vk, bool up) {
  const HWND front = fakeForegroundWindow();
  std::unique_lock lock(fakeInput.mu);
  if (vk != VK_MENU) {
    alt.otherInput = true;
    return;
  }
  if (!up) {
    if (!alt.down) alt = AltTracking{true, false, front};  // auto-repeat keeps the first press
    return;
  }
  const bool lone = alt.down && !alt.otherInput && front && front == alt.windowAtPress;
  alt = AltTracking{};
  lock.unlock();
  if (lone) log("menu opened in " + std::to_string(reinterpret_cast<uintptr_t>(front)));
}

// Whether this thread joined the display. The test program's main thread plays the UI thread,
// which joins first thing. Under Wine a thread that sends input without its turn can corrupt the
// heap, so such a call is logged as itself and has no effect.
thread_local bool joinedDisplay = false;
const std::thread::id mainThread = std::this_thread::get_id();

}  // namespace

bool fakeOffDisplay(const char* call) {
  if (joinedDisplay || std::this_thread::get_id() == mainThread) return false;
  log(std::string(call) + " from a thread that did not join the display");
  return true;
}

void resetFakeInput() {
  resetFakeSession();
  {
    std::lock_guard lock(fakeInput.mu);
    fakeInput.events.clear();
    fakeInput.minimised.clear();
    fakeInput.commandLines.clear();
    fakeInput.applicationNames.clear();
    fakeInput.shellFiles.clear();
    fakeInput.shellParameters.clear();
    fakeInput.startsFail = false;
    fakeInput.elevationRefused = false;
    fakeInput.elevatedCopy = nullptr;
    fakeInput.refusesInput = false;
    fakeInput.sendInputTakesAtMost = 0;
    fakeInput.numLockOn = true;
    alt = AltTracking{};
  }
  resetFakeSleep();
  setFakeSleepHook([](DWORD ms) { log("sleep " + std::to_string(ms)); });
}

void logFakeInputEvent(std::string event) { log(std::move(event)); }

void clearFakeInputEvents() {
  std::lock_guard lock(fakeInput.mu);
  fakeInput.events.clear();
}

std::vector<std::string> fakeInputEvents() {
  std::lock_guard lock(fakeInput.mu);
  return fakeInput.events;
}

std::string fakeKeyName(BYTE vk) {
  struct Name {
    BYTE vk;
    const char* name;
  };
  static constexpr Name names[] = {
      {0x08, "Back"},    {0x09, "Tab"},      {0x0D, "Enter"},     {0x10, "Shift"},     {0x11, "Ctrl"},
      {0x12, "Alt"},     {0x1B, "Esc"},      {0x20, "Space"},     {0x25, "Left"},      {0x26, "Up"},
      {0x21, "PageUp"},  {0x22, "PageDown"}, {0x23, "End"},       {0x24, "Home"},      {0x2D, "Insert"},
      {0xE8, "Unassigned"},
      {0x27, "Right"},   {0x28, "Down"},     {0x2E, "Delete"},    {0x5B, "Win"},       {0x74, "F5"},
      {0xAD, "VolMute"}, {0xAE, "VolDown"},  {0xAF, "VolUp"},     {0xB0, "MediaNext"}, {0xB1, "MediaPrev"},
      {0xB3, "MediaPlay"}, {0xBC, "Comma"},  {0xBE, "Period"},    {0xBF, "Slash"},
  };
  for (const auto& n : names)
    if (n.vk == vk) return n.name;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  return hex32(vk);
}

bool fakeAltIsDown() {
  std::lock_guard lock(fakeInput.mu);
  return alt.down;
}

namespace win {

void joinDisplay() { joinedDisplay = true; }
void holdDisplayTurnUntilThreadEnds() { joinedDisplay = false; }

// A key is well formed with its own scan code and KEYEVENTF_EXTENDEDKEY exactly when the key is an
// extended one. A navigation key without the flag is the keypad's key of that scan code, which
// with NumLock on is a digit (TranslateMessage types it), so it is logged as that keypad key.
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) {
  if (fakeOffDisplay("keybd_event") || refused() || droppedOnTheWay()) return;
  const auto key = fakeKey(vk);
  const bool up = flags & KEYEVENTF_KEYUP;
  const bool extendedFlag = flags & KEYEVENTF_EXTENDEDKEY;
  const bool plain = extraInfo == 0 && (flags & ~(KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY)) == 0;
  if (plain && key && scan == key->scan && extendedFlag == key->extended) {
    log(fakeKeyName(vk) + (up ? " up" : " down"));
    trackAlt(vk, up);
  } else if (plain && key && key->keypad && scan == key->scan && !extendedFlag) {
    bool numLock;
    {
      std::lock_guard lock(fakeInput.mu);
      numLock = fakeInput.numLockOn;
    }
    log("Keypad" + (numLock ? std::string(1, key->keypad) : fakeKeyName(vk)) + (up ? " up" : " down"));
    noteOtherInput();
  } else {
    log("keybd_event(" + hex32(vk) + ", " + hex32(scan) + ", " + hex32(flags) + ", " + std::to_string(extraInfo) + ")");
    noteOtherInput();
  }
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
  if (mapType != MAPVK_VK_TO_VSC || code > 0xFF) return 0;
  const auto key = fakeKey(static_cast<BYTE>(code));
  return key ? key->scan : 0;
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
  if (fakeOffDisplay("mouse_event") || refused() || droppedOnTheWay()) return;
  noteOtherInput();
  const bool wheel = flags == MOUSEEVENTF_WHEEL || flags == MOUSEEVENTF_HWHEEL;
  const char* name = flags == MOUSEEVENTF_LEFTDOWN    ? "LEFTDOWN"
                     : flags == MOUSEEVENTF_LEFTUP    ? "LEFTUP"
                     : flags == MOUSEEVENTF_RIGHTDOWN ? "RIGHTDOWN"
                     : flags == MOUSEEVENTF_RIGHTUP   ? "RIGHTUP"
                     : flags == MOUSEEVENTF_WHEEL     ? "WHEEL"
                     : flags == MOUSEEVENTF_HWHEEL    ? "HWHEEL"
                                                      : nullptr;
  if (name && dx == 0 && dy == 0 && extraInfo == 0 && (wheel || data == 0))
    log(wheel ? std::string(name) + " " + hex32(data) : std::string(name));
  else
    log("mouse_event(" + hex32(flags) + ", " + hex32(dx) + ", " + hex32(dy) + ", " + hex32(data) + ", " +
        std::to_string(extraInfo) + ")");
}

UINT SendInput(UINT count, INPUT* inputs, int size) {
  if (fakeOffDisplay("SendInput") || refused()) return 0;
  if (droppedOnTheWay()) return count;
  noteOtherInput();
  UINT takes = count;
  {
    std::lock_guard lock(fakeInput.mu);
    if (fakeInput.sendInputTakesAtMost) takes = std::min(count, fakeInput.sendInputTakesAtMost);
  }
  char buf[24];
  const WORD unit = count ? inputs[0].ki.wScan : 0;
  if (count == 2 && size == 40 && isUnicodeRecord(inputs[0], unit, KEYEVENTF_UNICODE) &&
      isUnicodeRecord(inputs[1], unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)) {
    // A whole unit is logged as typed; one cut short after its press as the press alone.
    std::snprintf(buf, sizeof buf, takes == 2 ? "type U+%04X" : "U+%04X down", unit);
    log(buf);
    return takes;
  }
  if (count == 1 && size == 40 && isUnicodeRecord(inputs[0], unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)) {
    std::snprintf(buf, sizeof buf, "U+%04X up", unit);  // the release of a unit pressed before
    log(buf);
    return 1;
  }
  log("SendInput(" + std::to_string(count) + ", malformed records, " + std::to_string(size) + ")");
  return 0;
}

BOOL SetCursorPos(int x, int y) {
  if (fakeOffDisplay("SetCursorPos")) return FALSE;
  log("SetCursorPos " + std::to_string(x) + "," + std::to_string(y));
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  log("IsIconic " + std::to_string(reinterpret_cast<uintptr_t>(hwnd)));
  std::lock_guard lock(fakeInput.mu);
  return fakeInput.minimised.count(hwnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  log("ShowWindow " + std::to_string(reinterpret_cast<uintptr_t>(hwnd)) + " " + std::to_string(cmdShow));
  return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
  log("BringWindowToTop " + std::to_string(reinterpret_cast<uintptr_t>(hwnd)));
  return TRUE;
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, LPCWSTR currentDirectory,
                    STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation) {
  // Children with pipes (PowerShell) belong to the process fake.
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES))
    return fakeStartPipedChild(applicationName, commandLine, inheritHandles, creationFlags, startupInfo,
                               processInformation);
  const std::string app = utf8(applicationName), cmd = utf8(commandLine);
  log("CreateProcessW " + cmd);
  std::lock_guard lock(fakeInput.mu);
  fakeInput.commandLines.push_back(cmd);
  fakeInput.applicationNames.push_back(app);
  if (fakeInput.startsFail || inheritHandles || environment || currentDirectory || !startupInfo ||
      startupInfo->cb != sizeof(STARTUPINFOW) || creationFlags != 0)
    return FALSE;
  processInformation->hProcess = fakeOpenHandle();
  processInformation->hThread = fakeOpenHandle();
  processInformation->dwProcessId = 4242;
  processInformation->dwThreadId = 4243;
  return TRUE;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  const std::string file = utf8(info->lpFile);
  const std::string verb = utf8(info->lpVerb);
  const std::string parameters = info->lpParameters ? utf8(info->lpParameters) : "";
  // Opening by association takes no parameters and keeps no process handle; starting elevated
  // ("runas") takes the program's parameters, and the caller may keep the copy's handle.
  const bool keepsProcess = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  const bool wellFormed = info->cbSize == sizeof(SHELLEXECUTEINFOW) &&
                          ((verb == "open" && !info->lpParameters && !keepsProcess) ||
                           (verb == "runas" && info->lpParameters));
  std::string event = "ShellExecuteExW " + std::string(wellFormed ? "" : "malformed ");
  if (verb == "runas") event += "runas ";
  event += file;
  if (info->lpParameters) event += " " + parameters;
  log(event);
  std::function<DWORD(const std::string&, const std::string&)> copy;
  {
    std::lock_guard lock(fakeInput.mu);
    fakeInput.shellFiles.push_back(file);
    if (info->lpParameters) fakeInput.shellParameters.push_back(parameters);
    if (!wellFormed || fakeInput.startsFail) {
      fakeSetLastError(2);  // ERROR_FILE_NOT_FOUND
      return FALSE;
    }
    if (verb == "runas" && fakeInput.elevationRefused) {
      // The person's "No" at the elevation prompt (ShellExecuteEx, Remarks, learn.microsoft.com).
      fakeSetLastError(ERROR_CANCELLED);
      return FALSE;
    }
    copy = fakeInput.elevatedCopy;
  }
  if (keepsProcess) {
    const DWORD exitCode = verb == "runas" && copy ? copy(file, parameters) : 0;
    info->hProcess = fakeShellStartedProcess(file, parameters, exitCode);
  }
  return TRUE;
}

}  // namespace win
