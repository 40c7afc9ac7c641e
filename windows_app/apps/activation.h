// Bringing an application forward, or starting it, by its wire identifier.
#pragma once

#include <string_view>

// The address the browser aliases open when no browser is open or installed.
inline constexpr std::string_view googleHomeUrl = "https://www.google.com/";

// Brings forward the window that the latest running-list build recorded for `bundleID` (trimmed
// of surrounding white space); without one, starts the application from where the installed scan
// found it. "browser" and "com.apple.safari" stand for the first open browser, else the first
// installed one, else the Google home page in the default browser; identifiers mentioning
// "finder" or "explorer" fall back to File Explorer. Anything else unknown does nothing.
void activateOrLaunchWindowsApp(std::string_view bundleID);
