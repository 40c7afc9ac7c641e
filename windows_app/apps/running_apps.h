// The phone's application switcher: which application each top-level window belongs to, the
// running applications with the window to bring forward for each, and the installed ones that
// are not running.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/window_identity.h"
#include "core/wire.h"
#include "win/types.h"

// What classification says of a window. `ok` false: not an application window to list (shell,
// system and this service's own windows, untitled windows of unknown programs).
struct WindowClass {
  std::string bundleID, cleanName;
  bool ok = false;
};

// Classifies a window by its identity: the executable first, then keywords of the title, then
// the title's last " - " piece as a "win.open." label. Pure; the rules live here so tests can run
// them over any identity.
WindowClass classifyWindowIdentity(const WindowIdentity& identity);

// Classifies the window `hwnd` (its identity read through getWindowIdentity).
WindowClass classifyWindow(HWND hwnd);

// The EnumWindows callback of a running-list build: lists the application of each visible,
// classifiable window in enumTempWindows / enumTempHwnds. Runs only inside
// getDynamicWindowsAppList, whose lock on openWindowsMu covers its writes. Ignores `lparam` and
// returns 1, so the enumeration visits every top-level window.
BOOL CALLBACK enumWindowsProc(HWND hwnd, LPARAM lparam);

// The running applications in enumeration order (at most 16, the owner of the foreground
// window marked active), then the installed applications not already listed by identifier or
// name. Records in openWindowHwnds the window to activate for each running application. Holds
// openWindowsMu for the whole build, so concurrent builds run one after the other.
std::vector<RunningAppItem> getDynamicWindowsAppList();
// The same with `foreground` as the foreground window, which the caller has just asked for.
std::vector<RunningAppItem> getDynamicWindowsAppList(HWND foreground);

// The index of the first entry whose BundleID equals `bID` exactly, or -1.
int findAppIndexByBundleID(const std::vector<RunningAppItem>& list, std::string_view bID);
