#include "apps/activation.h"

#include <mutex>
#include <string>

#include "apps/app_identifiers.h"
#include "apps/launch.h"
#include "core/text.h"
#include "core/state.h"
#include "win/activation.h"
#include "win/input.h"

namespace {

// The browsers the aliases stand for, in order of preference.
constexpr std::string_view browserCandidates[] = {chromeApp.bundleID,  edgeApp.bundleID,  braveApp.bundleID,
                                                  firefoxApp.bundleID, operaApp.bundleID, vivaldiApp.bundleID};

bool isBrowserAlias(std::string_view lowID) { return lowID == "com.apple.safari" || lowID == "browser"; }

HWND recordedWindow(const std::string& id) {
  std::lock_guard lock(openWindowsMu);
  const auto it = openWindowHwnds.find(id);
  return it == openWindowHwnds.end() ? nullptr : it->second;
}

// The first open browser, else the first installed one, else the alias itself.
std::string resolveBrowserAlias(std::string alias) {
  {
    std::lock_guard lock(openWindowsMu);
    for (auto id : browserCandidates) {
      const auto it = openWindowHwnds.find(std::string(id));
      if (it != openWindowHwnds.end() && it->second) return std::string(id);
    }
  }
  for (auto id : browserCandidates)
    if (installedPaths.count(std::string(id))) return std::string(id);
  return alias;
}

// Restores a minimised window, shows it and makes it the foreground window. The Alt press around
// the foreground change lets a background process take the foreground, which Windows otherwise
// refuses to a process that has not received the last input. Windows may refuse all the same
// (the user is busy in another window; it then flashes the window's taskbar button): the window
// stays shown and raised, Alt is let go as always, and nothing is started in its place, since the
// application runs. The phone's next snapshot shows the window that really is in front.
void bringForward(HWND hwnd) {
  win::ShowWindow(hwnd, win::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
  win::keybd_event(VK_MENU, 0, 0, 0);
  win::BringWindowToTop(hwnd);
  win::SetForegroundWindow(hwnd);
  win::keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
}

// A Start Menu shortcut opens through the shell, which reads the shortcut's own target; an
// executable starts directly.
void launchInstalled(const std::string& path) {
  if (toLowerSimple(path).ends_with(".lnk"))
    shellOpen(path);
  else
    startProgram(path);
}

}  // namespace

void activateOrLaunchWindowsApp(std::string_view bundleID) {
  std::string targetID(trimSpace(bundleID));
  const std::string lowID = toLowerSimple(targetID);
  if (isBrowserAlias(lowID)) targetID = resolveBrowserAlias(targetID);

  if (HWND hwnd = recordedWindow(targetID)) {
    bringForward(hwnd);
    return;
  }
  // Written once at start-up, before any connection exists: read without a lock.
  if (const auto it = installedPaths.find(targetID); it != installedPaths.end()) {
    launchInstalled(it->second);
    return;
  }
  if (lowID.find("finder") != std::string::npos || lowID.find("explorer") != std::string::npos) {
    startProgram("explorer.exe");
    return;
  }
  if (isBrowserAlias(lowID)) openInDefaultBrowser(googleHomeUrl);
}
