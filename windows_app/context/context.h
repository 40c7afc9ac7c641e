// Foreground context detection: which panel the phone shows for the application in front.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/window_identity.h"
#include "win/types.h"

// What the phone shows for the foreground application.
struct WindowsContext {
  std::string appName;
  std::string mode;  // one of the seventeen context modes
  std::string subtitle;
  bool isYT = false;
  std::optional<std::string> scrubAction;  // absent or "yt.scrub"
};

// The context of the foreground window; never fails. Every decision is remembered, except
// when the foreground is our own control window or the taskbar: then the remembered context
// comes back, so touching the shell does not switch the phone away from the user's app.
// Safe on any task; contextMu is never held while Windows is asked anything.
WindowsContext detectWindowsContext();
// The same for `foreground`, the foreground window the caller has just asked Windows for.
WindowsContext detectWindowsContext(HWND foreground);

// Stores the remembered context, all four values in one critical section under contextMu.
void rememberContext(const std::string& appName, const std::string& mode, const std::string& sub, bool isYT);

// Whether the window is the service's own or part of the shell (taskbar, notification-area
// overflow), whose context is the remembered one. `mainWindow` is the control window.
bool isOwnOrShellWindow(HWND hwnd, const WindowIdentity& id, HWND mainWindow);

// The decision for every other window, over its identity and the Photoshop sub-mode
// (curPsSubMode). Pure: reads and writes no shared state.
WindowsContext contextForIdentity(const WindowIdentity& id, std::string_view psSubMode);

// The scrubber action that goes with a context mode: "yt.scrub" for the video modes.
std::optional<std::string> scrubActionForMode(std::string_view mode);

// The page-title part of a browser window title: trimmed, without the browser's name suffix
// (and whatever follows it) and without a profile suffix such as " - Personal".
std::string cleanBrowserTabTitle(std::string_view rawTitle);

// Whether a lower-cased title names an image file (".jpg", ".png", ... anywhere in it).
bool isImageFileInTitle(std::string_view lowTitle);
