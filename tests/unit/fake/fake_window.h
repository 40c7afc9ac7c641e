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
#include <vector>

#include "win/types.h"
#include "core/utf8.h"

struct FakeWindow {
  HWND hwnd = nullptr;
  Utf16String title;
  Utf16String className;
  DWORD pid = 0;
  bool visible = true;
};

struct FakeProcess {
  Utf16String imagePath;
  bool openable = true;  // false: OpenProcess fails, as for a protected process
};

struct FakeWindows {
  std::vector<FakeWindow> windows;  // in EnumWindows order
  std::map<DWORD, FakeProcess> processes;
  HWND foreground = nullptr;  // what GetForegroundWindow answers; SetForegroundWindow changes it
  // SetForegroundWindow fails and leaves the foreground as it is, as Windows does for a process
  // it does not let take the foreground.
  bool refusesForeground = false;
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

// What SetForegroundWindow does to the desktop: `hwnd` becomes the foreground window, unless the
// desktop refuses (then FALSE and no change).
BOOL fakeTakeForeground(HWND hwnd);

// A process or thread handle that win::CloseHandle accepts, counted in openProcessHandles (for
// fakes of other calls that hand out handles).
HANDLE fakeOpenHandle();

// Adds a visible top-level window owned by a new process with image `exePath` (empty: no
// process id) and returns its handle. Texts are UTF-8.
HWND addFakeWindow(const std::string& title, const std::string& className, const std::string& exePath,
                   bool visible = true);
