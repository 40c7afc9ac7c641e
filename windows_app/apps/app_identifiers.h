// The applications the service knows by name, as the phone names them: reverse-domain
// identifiers in the form of application bundle identifiers, so that a phone treats Windows and
// Mac hosts alike (File Explorer is "com.apple.finder"). Identifiers are compared exactly, case
// included.
//
// Every identifier and display name is written once here; the installed-application scan, window
// classification and activation refer to these records instead of repeating the strings.
#pragma once

#include <span>
#include <string_view>

// An application's wire identifier and the name the phone shows for it.
struct AppRef {
  std::string_view bundleID, name;
};

inline constexpr AppRef chromeApp{"com.google.Chrome", "Google Chrome"};
inline constexpr AppRef edgeApp{"com.microsoft.Edge", "Microsoft Edge"};
inline constexpr AppRef braveApp{"com.brave.Browser", "Brave"};
inline constexpr AppRef firefoxApp{"org.mozilla.firefox", "Firefox"};
inline constexpr AppRef operaApp{"com.opera.Browser", "Opera"};
inline constexpr AppRef vivaldiApp{"com.vivaldi.Vivaldi", "Vivaldi"};
inline constexpr AppRef arcApp{"company.thebrowser.Browser", "Arc"};
inline constexpr AppRef vscodeApp{"com.microsoft.VSCode", "VS Code"};
inline constexpr AppRef cursorApp{"com.todesktop.230313mzl4w4u92", "Cursor"};
inline constexpr AppRef antigravityApp{"com.google.Antigravity", "Antigravity"};
inline constexpr AppRef spotifyApp{"com.spotify.client", "Spotify"};
inline constexpr AppRef photoshopApp{"com.adobe.Photoshop", "Photoshop"};
inline constexpr AppRef premiereApp{"com.adobe.PremierePro", "Premiere Pro"};
inline constexpr AppRef capcutApp{"com.lemon.lvoverseas", "CapCut"};
inline constexpr AppRef resolveApp{"com.blackmagic-design.DaVinciResolve", "DaVinci Resolve"};
inline constexpr AppRef powerpointApp{"com.microsoft.Powerpoint", "PowerPoint"};
inline constexpr AppRef wordApp{"com.microsoft.Word", "Word"};
inline constexpr AppRef finderApp{"com.apple.finder", "Dosya Gezgini"};

// Prefixes of the synthetic identifiers: a window of an application not in the tables below
// ("win.open." + its label) and a Start Menu shortcut ("win.app." + its name).
inline constexpr std::string_view openWindowIdPrefix = "win.open.";
inline constexpr std::string_view shortcutIdPrefix = "win.app.";

// One row of the table by executable. `onlyClasses`, when not empty, limits the row to windows of
// those lower-case classes: explorer.exe owns the desktop and the taskbar as well as the folder
// windows, and only the folder windows are File Explorer.
struct ExecutableApp {
  std::string_view exeName;  // lower case, as window identity reports it
  AppRef app;
  std::span<const std::string_view> onlyClasses;
};

// The applications recognised by their executable, in table order.
std::span<const ExecutableApp> appsByExecutable();
