// Bringing an application forward, or starting it, by its wire identifier.
#pragma once

#include <string_view>

#include "win/types.h"

// The address the browser aliases open when no browser is open or installed.
inline constexpr std::string_view googleHomeUrl = "https://www.google.com/";

// How a window was brought to the front, by the first way that worked.
enum class ForegroundOutcome {
  alreadyInFront,  // it was the foreground window: nothing was sent
  granted,         // SetForegroundWindow alone
  grantedWithAlt,  // SetForegroundWindow while the Alt key was down
  grantedAttached, // SetForegroundWindow while sharing the foreground thread's input
  refused,         // Windows kept the foreground where it was
  gone,            // the window was closed before it could come forward: no key was sent
};

// Restores a minimised `hwnd`, shows it and makes it the foreground window, trying the gentlest
// way first and the next only when Windows refused the previous one; logs the outcome.
ForegroundOutcome bringWindowForward(HWND hwnd);

// Brings forward the window that the latest running-list build recorded for `bundleID` (trimmed
// of surrounding white space); without one, starts the application from where the installed scan
// found it. "browser" and "com.apple.safari" stand for the first open browser, else the first
// installed one, else the Google home page in the default browser; identifiers mentioning
// "finder" or "explorer" fall back to File Explorer. Anything else unknown does nothing.
void activateOrLaunchWindowsApp(std::string_view bundleID);
