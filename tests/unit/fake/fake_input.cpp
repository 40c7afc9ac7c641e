#include "fake/fake_input.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "fake/fake_process.h"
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
  std::lock_guard lock(fakeInput.mu);
  return fakeInput.refusesInput;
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
  {
    std::lock_guard lock(fakeInput.mu);
    fakeInput.events.clear();
    fakeInput.minimised.clear();
    fakeInput.commandLines.clear();
    fakeInput.applicationNames.clear();
    fakeInput.shellFiles.clear();
    fakeInput.shellParameters.clear();
    fakeInput.startsFail = false;
    fakeInput.refusesInput = false;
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
      {0x27, "Right"},   {0x28, "Down"},     {0x2E, "Delete"},    {0x5B, "Win"},       {0x74, "F5"},
      {0xAD, "VolMute"}, {0xAE, "VolDown"},  {0xAF, "VolUp"},     {0xB0, "MediaNext"}, {0xB1, "MediaPrev"},
      {0xB3, "MediaPlay"}, {0xBC, "Comma"},  {0xBE, "Period"},    {0xBF, "Slash"},
  };
  for (const auto& n : names)
    if (n.vk == vk) return n.name;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::string(1, static_cast<char>(vk));
  return hex32(vk);
}

namespace win {

void joinDisplay() { joinedDisplay = true; }
void holdDisplayTurnUntilThreadEnds() { joinedDisplay = false; }

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) {
  if (fakeOffDisplay("keybd_event") || refused()) return;
  if (scan == 0 && extraInfo == 0 && (flags == 0 || flags == KEYEVENTF_KEYUP))
    log(fakeKeyName(vk) + (flags ? " up" : " down"));
  else
    log("keybd_event(" + hex32(vk) + ", " + hex32(scan) + ", " + hex32(flags) + ", " + std::to_string(extraInfo) + ")");
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
  if (fakeOffDisplay("mouse_event") || refused()) return;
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
  if (count == 2 && size == 40 && isUnicodeRecord(inputs[0], inputs[0].ki.wScan, KEYEVENTF_UNICODE) &&
      isUnicodeRecord(inputs[1], inputs[0].ki.wScan, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "type U+%04X", inputs[0].ki.wScan);
    log(buf);
    return 2;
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
  // Opening by association takes no parameters; starting elevated ("runas") takes the program's.
  const bool wellFormed = info->cbSize == sizeof(SHELLEXECUTEINFOW) && !(info->fMask & SEE_MASK_NOCLOSEPROCESS) &&
                          ((verb == "open" && !info->lpParameters) || (verb == "runas" && info->lpParameters));
  std::string event = "ShellExecuteExW " + std::string(wellFormed ? "" : "malformed ");
  if (verb == "runas") event += "runas ";
  event += file;
  if (info->lpParameters) event += " " + utf8(info->lpParameters);
  log(event);
  std::lock_guard lock(fakeInput.mu);
  fakeInput.shellFiles.push_back(file);
  if (info->lpParameters) fakeInput.shellParameters.push_back(utf8(info->lpParameters));
  return wellFormed && !fakeInput.startsFail;
}

}  // namespace win
