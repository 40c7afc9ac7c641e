// The scripted desktop of the fake Windows layer: top-level windows in enumeration order,
// the processes that own them and the foreground window. Tests fill it and read back what was
// opened and closed. Calls into the layer are serialised, so tasks that the code under test
// runs (connection readers building snapshots) may query it; tests change the desktop only
// while no such task is running.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win/types.h"
#include "core/utf8.h"

struct FakeWindow {
  HWND hwnd = nullptr;
  Utf16String title;
  Utf16String className;
  DWORD pid = 0;
  DWORD tid = 0;  // the thread that owns it (GetWindowThreadProcessId's result)
  bool visible = true;
};

struct FakeProcess {
  Utf16String imagePath;
  bool openable = true;  // false: OpenProcess fails, as for a protected process
  DWORD integrity = 0x2000;  // its token's integrity level (medium, as a person's programs run)
  bool tokenReadable = true;  // false: OpenProcessToken fails on it
};

struct FakeWindows {
  std::vector<FakeWindow> windows;  // in EnumWindows order
  std::map<DWORD, FakeProcess> processes;
  HWND foreground = nullptr;  // what GetForegroundWindow answers; SetForegroundWindow changes it
  // SetForegroundWindow fails whatever the caller's right, as while the foreground process called
  // LockSetForegroundWindow, a menu is open or the foreground lock time-out has not expired.
  bool refusesForeground = false;
  // The program's own process id: the pid of its windows. A window of this pid in front makes the
  // program the foreground process.
  DWORD ownPid = 1;
  DWORD ownIntegrity = 0x2000;  // the program's own integrity level (medium: not elevated)
  // false: the program's Alt press does not give the right, so that the last way is tried
  bool altGrantsForeground = true;
  // The program received the last input event (the person just clicked its tray icon or window).
  bool receivedLastInput = false;
  // AttachThreadInput pairs (attaching thread, thread attached to) now in force.
  std::vector<std::pair<DWORD, DWORD>> attachedInput;
  int openProcessHandles = 0;  // OpenProcess successes minus CloseHandle calls
  int calls = 0;               // every call into the window layer
  std::vector<std::string> callLog;  // the name of each of those calls, in order
  // Runs inside EnumWindows before the first callback, to look at the caller's state mid-call.
  std::function<void()> duringEnumWindows;
};
extern FakeWindows& fakeWindows;

inline HWND fakeHwnd(uintptr_t n) { return reinterpret_cast<HWND>(n); }

// Clears the desktop.
void resetFakeWindows();

// What SetForegroundWindow does to the desktop: `hwnd` becomes the foreground window when the
// calling thread has the foreground right (else FALSE and no change). Windows grants it when there
// is no foreground window, the caller is the foreground process, it received the last input event,
// the Alt key is down (LockSetForegroundWindow: pressing Alt enables the call), or the calling
// thread shares the foreground thread's input through AttachThreadInput; and never while
// refusesForeground holds. Source: SetForegroundWindow, Remarks (learn.microsoft.com).
BOOL fakeTakeForeground(HWND hwnd);

// Whether the calling thread has that right now (AllowSetForegroundWindow needs it too).
bool fakeCallerHasForegroundRight();

// What GetForegroundWindow answers, for other fakes (from any thread, logging nothing).
HWND fakeForegroundWindow();

// Whether the window in front belongs to a process of a higher integrity level than the program:
// Windows' User Interface Privilege Isolation then drops the program's injected input into it.
// Source: SendInput, Remarks (learn.microsoft.com): "This function is subject to UIPI.
// Applications are permitted to inject input only into applications that are at an equal or
// lesser integrity level", and neither the return value nor GetLastError tells that UIPI blocked
// it. Wine runs every program at one level, so only the fake can show this.
bool fakeForegroundOutranksProgram();

// A process or thread handle that win::CloseHandle accepts, counted in openProcessHandles (for
// fakes of other calls that hand out handles).
HANDLE fakeOpenHandle();

// Adds a visible top-level window owned by a new process with image `exePath` (empty: no
// process id) and returns its handle. Texts are UTF-8.
HWND addFakeWindow(const std::string& title, const std::string& className, const std::string& exePath,
                   bool visible = true);
