#include "apps/running_apps.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "apps/app_identifiers.h"
#include "core/text.h"
#include "core/utf8.h"
#include "core/state.h"
#include "win/window.h"

namespace {

// The switcher shows at most this many running applications; further windows are ignored.
constexpr std::size_t runningListLimit = 16;

// A "win.open." label is cut to this many characters (code points).
constexpr std::size_t openWindowLabelLimit = 22;

// Desktop, taskbar and tray windows of the shell, and this service's own control window.
constexpr std::array<std::string_view, 5> ignoredClasses{
    "progman", "workerw", "shell_traywnd", "notifyiconoverflowwindow", "bramblinkcontrolwindowclass"};

// Windows of the system itself, and any window of this service.
constexpr std::array<std::string_view, 3> ignoredTitles{"program manager", "settings", "ayarlar"};
constexpr std::array<std::string_view, 3> ignoredTitleParts{"windows input experience", "microsoft text input",
                                                            "bramblink"};

// Recognises an application by its (trimmed, lower-cased) title when its executable is not in
// the table: the title holds one of `contains`, or ends with `endsWith`, or the lower-cased class
// is `className`. Empty fields test nothing.
struct TitleRule {
  std::array<std::string_view, 2> contains;
  std::string_view endsWith;
  std::string_view className;
  AppRef app;
};

// In order; the first match decides.
constexpr TitleRule titleRules[] = {
    {{"google chrome"}, "- chrome", {}, chromeApp},
    {{"microsoft edge"}, "- edge", {}, edgeApp},
    {{"brave"}, {}, {}, braveApp},
    {{"firefox"}, {}, {}, firefoxApp},
    {{"opera"}, {}, {}, operaApp},
    {{"antigravity"}, {}, {}, antigravityApp},
    {{"visual studio code"}, "- vs code", {}, vscodeApp},
    {{"photoshop"}, {}, "photoshop", photoshopApp},
    {{"powerpoint"}, {}, {}, powerpointApp},
    {{"word"}, {}, {}, wordApp},
    {{"spotify"}, {}, {}, spotifyApp},
    {{"dosya gezgini", "file explorer"}, {}, {}, finderApp},
};

bool matches(const TitleRule& rule, std::string_view lowTitle, std::string_view lowClass) {
  for (std::string_view part : rule.contains)
    if (!part.empty() && containsText(lowTitle, part)) return true;
  if (!rule.endsWith.empty() && lowTitle.ends_with(rule.endsWith)) return true;
  return !rule.className.empty() && lowClass == rule.className;
}

template <std::size_t N>
bool isOneOf(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

WindowClass listed(AppRef app) { return {std::string(app.bundleID), std::string(app.name), true}; }

std::size_t countChars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) decodeUtf8Char(s, i);
  return n;
}

// The first `n` characters of `s`, never cutting one in half.
std::string_view firstChars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size() && seen < n; ++seen) decodeUtf8Char(s, i);
  return s.substr(0, i);
}

// The label of a window of an unknown program: the last " - " piece of its title, which is
// usually the program's name ("Report.docx - Notes App"), or the whole title when that piece is
// a single character.
std::string_view windowLabel(std::string_view title) {
  // Separators are found left to right without overlapping, so "a - - b" ends in "- b".
  constexpr std::string_view separator = " - ";
  std::size_t lastStart = 0;
  for (std::size_t at = title.find(separator); at != std::string_view::npos;
       at = title.find(separator, lastStart))
    lastStart = at + separator.size();
  std::string_view label = title;
  if (lastStart > 0) {
    const std::string_view last = trimSpace(title.substr(lastStart));
    if (countChars(last) >= 2) label = last;
  }
  return firstChars(label, openWindowLabelLimit);
}

// The callback that EnumWindows calls back into. Made on first use under openWindowsMu and kept
// for the life of the process.
WNDENUMPROC enumWinCallback = nullptr;

}  // namespace

WindowClass classifyWindowIdentity(const WindowIdentity& identity) {
  const std::string_view t = trimSpace(identity.title);
  const std::string lowTitle = toLowerSimple(t);
  const std::string lowClass = toLowerSimple(identity.className);

  if (isOneOf(lowClass, ignoredClasses) || isOneOf(lowTitle, ignoredTitles)) return {};
  for (std::string_view part : ignoredTitleParts)
    if (containsText(lowTitle, part)) return {};

  for (const ExecutableApp& row : appsByExecutable()) {
    if (row.exeName != identity.exeName) continue;
    if (!row.onlyClasses.empty() && std::find(row.onlyClasses.begin(), row.onlyClasses.end(), lowClass) ==
                                        row.onlyClasses.end())
      return {};  // e.g. an explorer.exe window that is not a folder window
    return listed(row.app);
  }

  if (t.empty()) return {};
  for (const TitleRule& rule : titleRules)
    if (matches(rule, lowTitle, lowClass)) return listed(rule.app);

  const std::string label(windowLabel(t));
  std::string id = label;
  std::replace(id.begin(), id.end(), ' ', '_');
  return {std::string(openWindowIdPrefix) + toLowerSimple(id), label, true};
}

WindowClass classifyWindow(HWND hwnd) { return classifyWindowIdentity(getWindowIdentity(hwnd)); }

int findAppIndexByBundleID(const std::vector<RunningAppItem>& list, std::string_view bID) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].BundleID == bID) return static_cast<int>(i);
  return -1;
}

// An application keeps the first of its visible windows that the enumeration reports, unless
// another of its windows is in the foreground: that one is where the user left it.
BOOL CALLBACK enumWindowsProc(HWND hwnd, LPARAM) {
  if (!win::IsWindowVisible(hwnd)) return 1;
  const WindowClass c = classifyWindow(hwnd);
  if (!c.ok) return 1;
  const bool active = hwnd == enumActiveHwnd;
  const int index = findAppIndexByBundleID(enumTempWindows, c.bundleID);
  if (index >= 0) {
    if (active) {
      enumTempHwnds[c.bundleID] = hwnd;
      enumTempWindows[index].IsActive = true;
    }
  } else if (enumTempWindows.size() < runningListLimit) {
    enumTempHwnds[c.bundleID] = hwnd;
    enumTempWindows.push_back({c.bundleID, c.cleanName, active, true});
  }
  return 1;
}

std::vector<RunningAppItem> getDynamicWindowsAppList() { return getDynamicWindowsAppList(win::GetForegroundWindow()); }

std::vector<RunningAppItem> getDynamicWindowsAppList(HWND foreground) {
  // Held across the enumeration: the callback writes the enum* values without a lock of its own.
  std::lock_guard lock(openWindowsMu);
  if (!enumWinCallback) enumWinCallback = enumWindowsProc;

  enumActiveHwnd = foreground;
  enumTempWindows.clear();
  enumTempHwnds = {};
  win::EnumWindows(enumWinCallback, 0);  // its result says nothing the collected list does not
  openWindowHwnds = enumTempHwnds;

  std::vector<RunningAppItem> result = enumTempWindows;
  std::set<std::string> seenIDs, seenNames;
  for (const auto& item : result) {
    seenIDs.insert(item.BundleID);
    seenNames.insert(toLowerSimple(item.Name));
  }
  // installedApps is written only during start-up, so it is read without a lock. An installed
  // entry is left out when its name is already listed even under another identifier, such as a
  // "Spotify" Start Menu shortcut while spotify.exe runs.
  for (const auto& item : installedApps) {
    std::string lowName = toLowerSimple(item.Name);
    if (seenIDs.count(item.BundleID) || seenNames.count(lowName)) continue;
    seenIDs.insert(item.BundleID);
    seenNames.insert(std::move(lowName));
    result.push_back({item.BundleID, item.Name, false, false});
  }
  return result;
}
