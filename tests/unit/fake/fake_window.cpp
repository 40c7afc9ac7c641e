#include "fake/fake_window.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "context/window_identity.h"
#include "fake/fake_input.h"
#include "fake/fake_process.h"
#include "win/session.h"
#include "win/window.h"

FakeWindows& fakeWindows = *new FakeWindows;  // never destroyed: tasks may call in as the process exits

namespace {

// Serialises the calls, which can come from several tasks at once.
std::mutex& fakeMu = *new std::mutex;

// Counts and logs a call; the caller holds fakeMu.
void record(const char* name) {
  ++fakeWindows.calls;
  fakeWindows.callLog.push_back(name);
}

const FakeWindow* findWindow(HWND hwnd) {
  for (const auto& w : fakeWindows.windows)
    if (w.hwnd == hwnd) return &w;
  return nullptr;
}

int copyText(const Utf16String& text, LPWSTR buf, int count) {
  if (count <= 0) return 0;
  const int n = std::min<int>(static_cast<int>(text.size()), count - 1);
  std::copy_n(text.begin(), n, buf);
  buf[n] = 0;
  return n;
}

// Process handles are the pid with a tag in the high bits, so a wrong handle is noticed.
constexpr uintptr_t processTag = uintptr_t{1} << 40;

}  // namespace

void resetFakeWindows() {
  std::lock_guard lock(fakeMu);
  fakeWindows = FakeWindows{};
  // The windows of a new desktop are new windows, although the fake numbers them as before:
  // Windows never hands a live window's handle to another, so what the program remembers of
  // the old ones must go.
  forgetWindowFacts();
}

HANDLE fakeOpenHandle() {
  std::lock_guard lock(fakeMu);
  static DWORD next = 0x100000;
  ++fakeWindows.openProcessHandles;
  return reinterpret_cast<HANDLE>(processTag | next++);
}

HWND addFakeWindow(const std::string& title, const std::string& className, const std::string& exePath,
                   bool visible) {
  std::lock_guard lock(fakeMu);
  const uintptr_t n = 0x1000 + fakeWindows.windows.size() * 0x10;
  FakeWindow w;
  w.hwnd = fakeHwnd(n);
  w.title = utf16FromUtf8(title);
  w.className = utf16FromUtf8(className);
  w.visible = visible;
  w.tid = static_cast<DWORD>(5000 + fakeWindows.windows.size());
  if (!exePath.empty()) {
    w.pid = static_cast<DWORD>(100 + fakeWindows.windows.size());
    fakeWindows.processes[w.pid] = FakeProcess{utf16FromUtf8(exePath), true};
  }
  fakeWindows.windows.push_back(w);
  return w.hwnd;
}

HWND fakeForegroundWindow() {
  std::lock_guard lock(fakeMu);
  return fakeWindows.foreground;
}

bool fakeForegroundOutranksProgram() {
  std::lock_guard lock(fakeMu);
  const FakeWindow* front = findWindow(fakeWindows.foreground);
  if (!front) return false;
  const auto it = fakeWindows.processes.find(front->pid);
  return it != fakeWindows.processes.end() && it->second.integrity > fakeWindows.ownIntegrity;
}

namespace {

// The caller holds fakeMu; `altDown` and `caller` were read before it was taken.
bool hasForegroundRight(bool altDown, DWORD caller) {
  if (fakeWindows.refusesForeground) return false;
  const FakeWindow* front = findWindow(fakeWindows.foreground);
  const bool attached =
      front && std::count(fakeWindows.attachedInput.begin(), fakeWindows.attachedInput.end(),
                          std::pair<DWORD, DWORD>{caller, front->tid}) > 0;
  return !fakeWindows.foreground || (front && front->pid == fakeWindows.ownPid) || fakeWindows.receivedLastInput ||
         (altDown && fakeWindows.altGrantsForeground) || attached;
}

}  // namespace

bool fakeCallerHasForegroundRight() {
  const bool altDown = fakeAltIsDown();  // fake_input's lock, never held with ours
  const DWORD caller = win::GetCurrentThreadId();
  std::lock_guard lock(fakeMu);
  return hasForegroundRight(altDown, caller);
}

BOOL fakeTakeForeground(HWND hwnd) {
  const bool altDown = fakeAltIsDown();
  const DWORD caller = win::GetCurrentThreadId();
  std::lock_guard lock(fakeMu);
  record("SetForegroundWindow");
  if (!hasForegroundRight(altDown, caller)) return FALSE;
  fakeWindows.foreground = hwnd;
  return TRUE;
}

namespace win {

// Which window is in front, and a window's title, class and owner, are refused off the display
// turn, as input and the pointer are: every task of the program that asks them takes the turn
// first (the snapshot task, the command workers, the tool poller), so that any first contact with
// the display one of them makes under Wine is taken in turn too.
HWND GetForegroundWindow() {
  if (fakeOffDisplay("GetForegroundWindow")) return nullptr;
  std::lock_guard lock(fakeMu);
  record("GetForegroundWindow");
  return fakeWindows.foreground;
}

int GetWindowTextW(HWND hwnd, LPWSTR buf, int count) {
  if (fakeOffDisplay("GetWindowTextW")) return 0;
  std::lock_guard lock(fakeMu);
  record("GetWindowTextW");
  const FakeWindow* w = findWindow(hwnd);
  return w ? copyText(w->title, buf, count) : 0;
}

int GetClassNameW(HWND hwnd, LPWSTR buf, int count) {
  if (fakeOffDisplay("GetClassNameW")) return 0;
  std::lock_guard lock(fakeMu);
  record("GetClassNameW");
  const FakeWindow* w = findWindow(hwnd);
  return w ? copyText(w->className, buf, count) : 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
  if (fakeOffDisplay("GetWindowThreadProcessId")) {
    if (pid) *pid = 0;
    return 0;
  }
  std::lock_guard lock(fakeMu);
  record("GetWindowThreadProcessId");
  const FakeWindow* w = findWindow(hwnd);
  if (pid) *pid = w ? w->pid : 0;
  return w ? w->tid : 0;
}

HANDLE OpenProcess(DWORD access, BOOL, DWORD pid) {
  std::lock_guard lock(fakeMu);
  record("OpenProcess");
  const auto it = fakeWindows.processes.find(pid);
  if (it == fakeWindows.processes.end() || !it->second.openable || !(access & PROCESS_QUERY_LIMITED_INFORMATION))
    return nullptr;
  ++fakeWindows.openProcessHandles;
  return reinterpret_cast<HANDLE>(processTag | pid);
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR buf, DWORD* size) {
  std::lock_guard lock(fakeMu);
  record("QueryFullProcessImageNameW");
  const auto bits = reinterpret_cast<uintptr_t>(process);
  if (flags != 0 || !(bits & processTag)) return FALSE;
  const auto it = fakeWindows.processes.find(static_cast<DWORD>(bits & ~processTag));
  if (it == fakeWindows.processes.end()) return FALSE;
  const Utf16String& path = it->second.imagePath;
  if (path.size() + 1 > *size) return FALSE;  // the system fails rather than cut the path
  std::copy(path.begin(), path.end(), buf);
  buf[path.size()] = 0;
  *size = static_cast<DWORD>(path.size());
  return TRUE;
}

DWORD GetCurrentProcessId() {
  std::lock_guard lock(fakeMu);
  return fakeWindows.ownPid;
}

// Windows' pseudo handle of the calling process, (HANDLE)-1.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(~uintptr_t{0}); }

BOOL GetProcessIntegrityLevel(HANDLE process, DWORD* level) {
  std::lock_guard lock(fakeMu);
  record("GetProcessIntegrityLevel");
  const auto bits = reinterpret_cast<uintptr_t>(process);
  if (bits == ~uintptr_t{0}) {
    *level = fakeWindows.ownIntegrity;
    return TRUE;
  }
  if (!(bits & processTag)) return FALSE;
  const auto it = fakeWindows.processes.find(static_cast<DWORD>(bits & ~processTag));
  if (it == fakeWindows.processes.end() || !it->second.tokenReadable) return FALSE;
  *level = it->second.integrity;
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  BOOL pipeOrChild = FALSE;  // pipes and child processes belong to the process fake
  if (fakeCloseProcessLayerHandle(h, pipeOrChild)) return pipeOrChild;
  std::lock_guard lock(fakeMu);
  record("CloseHandle");
  if (!(reinterpret_cast<uintptr_t>(h) & processTag)) return FALSE;
  --fakeWindows.openProcessHandles;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  static std::atomic<DWORD> next{9000};
  thread_local const DWORD id = next++;
  return id;
}

// The threads must differ and both exist, and a pair is detached only when attached
// (AttachThreadInput, learn.microsoft.com: it fails when either thread has no message queue).
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach) {
  logFakeInputEvent("AttachThreadInput " + std::to_string(attach) + " " + std::to_string(attachTo) + " " +
                    (doAttach ? "on" : "off"));
  std::lock_guard lock(fakeMu);
  record("AttachThreadInput");
  auto& pairs = fakeWindows.attachedInput;
  const std::pair<DWORD, DWORD> pair{attach, attachTo};
  const auto it = std::find(pairs.begin(), pairs.end(), pair);
  if (doAttach) {
    const bool known = std::any_of(fakeWindows.windows.begin(), fakeWindows.windows.end(),
                                   [&](const FakeWindow& w) { return w.tid == attachTo; });
    if (attach == attachTo || attach == 0 || !known) return FALSE;
    pairs.push_back(pair);
    return TRUE;
  }
  if (it == pairs.end()) return FALSE;
  pairs.erase(it);
  return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(fakeMu);
  record("IsWindowVisible");
  const FakeWindow* w = findWindow(hwnd);
  return w && w->visible;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(fakeMu);
  record("IsWindow");
  return findWindow(hwnd) ? TRUE : FALSE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam) {
  // The hook and the callbacks call back into the layer, so they run without the lock.
  {
    std::lock_guard lock(fakeMu);
    record("EnumWindows");
  }
  if (fakeWindows.duringEnumWindows) fakeWindows.duringEnumWindows();
  std::vector<FakeWindow> snapshot;
  {
    std::lock_guard lock(fakeMu);
    snapshot = fakeWindows.windows;
  }
  for (const auto& w : snapshot)
    if (!proc(w.hwnd, lparam)) break;
  return TRUE;
}

}  // namespace win
