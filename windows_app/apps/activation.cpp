#include "apps/activation.h"

#include <mutex>
#include <string>

#include "apps/app_identifiers.h"
#include "apps/launch.h"
#include "context/window_identity.h"
#include "core/log.h"
#include "core/text.h"
#include "core/state.h"
#include "win/activation.h"
#include "win/input.h"
#include "win/key_event.h"
#include "win/window.h"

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

void sendAlt(DWORD upFlag) { win::sendKeyEvent(VK_MENU, upFlag); }

// An unassigned virtual key: no program gives it a meaning, and any key between an Alt press and
// its release keeps the window in front from taking the Alt as a call for its menu.
constexpr BYTE unassignedVk = 0xE8;

void tapUnassignedKey() {
  win::sendKeyEvent(unassignedVk, 0);  // no layout gives it a scan code: it goes with 0
  win::sendKeyEvent(unassignedVk, KEYEVENTF_KEYUP);
}

// Windows lets a process take the foreground only with the right to (it is in front, it received
// the last input, the Alt key is down, or it shares the input of the thread in front). The phone's
// commands give this process no input of its own, so the ways are tried in turn, gentlest first.
ForegroundOutcome takeForeground(HWND hwnd) {
  if (win::SetForegroundWindow(hwnd)) return ForegroundOutcome::granted;
  // A window closed meanwhile refuses too; the Alt press would then reach whatever is in front.
  if (!win::IsWindow(hwnd)) return ForegroundOutcome::gone;
  // An Alt press releases the foreground lock. No key goes between the press and the call, and
  // the release follows at once: then it reaches the window that came forward, which saw no
  // press, and opens no menu.
  sendAlt(0);
  const bool withAlt = win::SetForegroundWindow(hwnd);
  // Refused: the window in front saw the press and would open its menu on a lone release.
  if (!withAlt) tapUnassignedKey();
  sendAlt(KEYEVENTF_KEYUP);
  if (withAlt) return ForegroundOutcome::grantedWithAlt;
  // Last resort: share the input state of the thread in front for the one call, then stop.
  const DWORD ours = win::GetCurrentThreadId();
  const DWORD front = win::GetWindowThreadProcessId(win::GetForegroundWindow(), nullptr);
  if (front == 0 || front == ours || !win::AttachThreadInput(ours, front, TRUE)) return ForegroundOutcome::refused;
  const bool attached = win::SetForegroundWindow(hwnd);
  win::AttachThreadInput(ours, front, FALSE);
  return attached ? ForegroundOutcome::grantedAttached : ForegroundOutcome::refused;
}

std::string_view outcomeText(ForegroundOutcome o) {
  switch (o) {
    case ForegroundOutcome::alreadyInFront: return "already in front, nothing sent";
    case ForegroundOutcome::granted: return "in front";
    case ForegroundOutcome::grantedWithAlt: return "in front after the Alt press";
    case ForegroundOutcome::grantedAttached: return "in front after sharing the input of the window in front";
    case ForegroundOutcome::gone: return "the window is gone, nothing sent";
    case ForegroundOutcome::refused: break;
  }
  return "refused by Windows, the window stays behind";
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

// Windows may refuse all the same (the user is busy in another window; it then flashes the
// window's taskbar button): the window stays shown and raised, and nothing is started in its
// place, since the application runs. The phone's next snapshot shows the window that really is in
// front. A window already in front gets no key at all: a lone Alt would open its menu (or Office's
// key tips), which would then take the phone's next keys.
ForegroundOutcome bringWindowForward(HWND hwnd) {
  win::ShowWindow(hwnd, win::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
  ForegroundOutcome outcome = ForegroundOutcome::alreadyInFront;
  if (win::GetForegroundWindow() != hwnd) {
    win::BringWindowToTop(hwnd);
    outcome = takeForeground(hwnd);
  }
  logActivation(getWindowIdentity(hwnd).exeName, outcomeText(outcome));
  return outcome;
}

void activateOrLaunchWindowsApp(std::string_view bundleID) {
  std::string targetID(trimSpace(bundleID));
  const std::string lowID = toLowerSimple(targetID);
  if (isBrowserAlias(lowID)) targetID = resolveBrowserAlias(targetID);

  if (HWND hwnd = recordedWindow(targetID)) {
    bringWindowForward(hwnd);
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
