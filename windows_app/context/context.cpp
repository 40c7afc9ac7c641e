#include "context/context.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "core/text.h"
#include "core/names.h"
#include "core/state.h"
#include "win/window.h"

namespace {

using Words = std::span<const std::string_view>;

// --- Context modes -------------------------------------------------------------------------

// The fixed facts of each context mode: the caption shown when there is no document, tab or
// track title to show, and the two flags the phone's panel keys on. The mode strings are a
// contract with the phone application.
struct ModeInfo {
  std::string_view mode;
  std::string_view caption;
  bool isYT;
  bool scrubs;  // the phone's scrubber sends "yt.scrub"
};

constexpr ModeInfo modeTable[] = {
    {"general", "MASAÜSTÜ", false, false},
    {"photoshop", "FOTOĞRAF & FIRÇA", false, false},
    {"photoshop_text", "METİN & TİPOGRAFİ", false, false},
    {"photoshop_shape", "ŞEKİL & VEKTÖR", false, false},
    {"safari_music", "WEB MÜZİK", false, false},
    {"safari_shorts", "SHORTS • DİKEY VİDEO", true, true},
    {"safari_yt", "YOUTUBE VİDEO", true, true},
    {"safari_video", "WEB VİDEO", false, true},
    {"safari_general", "WEB TARAYICI", false, false},
    {"powerpoint", "SLAYT & TASARIM", false, false},
    {"ppt_slideshow", "CANLI SUNUM", false, false},
    {"music", "MÜZİK ÇALAR", false, false},
    {"finder", "DOSYALAR", false, false},
    {"finder_image", "DOSYALAR", false, false},
    {"video", "KURGU & ZAMAN ÇİZGİSİ", false, true},
    {"code", "KOD EDİTÖRÜ", false, false},
    {"word", "BELGE & METİN", false, false},
};

// A mode outside the table (only a stray Photoshop sub-mode could be one) has no caption
// and neither flag.
const ModeInfo& modeInfo(std::string_view mode) {
  static constexpr ModeInfo unknown{"", "", false, false};
  for (const ModeInfo& m : modeTable)
    if (m.mode == mode) return m;
  return unknown;
}

// The context in `mode`; an empty subtitle falls back to the mode's caption.
WindowsContext makeContext(std::string_view appName, std::string_view mode, std::string_view subtitle) {
  const ModeInfo& m = modeInfo(mode);
  WindowsContext ctx;
  ctx.appName = appName;
  ctx.mode = mode;
  ctx.subtitle = subtitle.empty() ? m.caption : subtitle;
  ctx.isYT = m.isYT;
  if (m.scrubs) ctx.scrubAction = "yt.scrub";
  return ctx;
}

// --- Recognition data ----------------------------------------------------------------------
// Executable and class names are compared whole, title words as substrings of the trimmed,
// lower-cased title; all in lower case. Lists are tried in order and the first match decides.

// An application recognised by its executable, its window class or a word in its title.
struct Recogniser {
  Words exes;
  Words classes;
  Words titleWords;
};

// A display name chosen by the executable, a word in the executable name or a word in the
// title; an empty field never matches.
struct NameRule {
  std::string_view exe;
  std::string_view exeWord;
  std::string_view titleWord;
  std::string_view name;
};

constexpr std::string_view shellClasses[] = {
    "shell_traywnd",             // the taskbar
    "notifyiconoverflowwindow",  // the notification-area overflow
};
constexpr std::string_view ownTitleWords[] = {"bramblink"};

constexpr std::string_view photoshopName = "Adobe Photoshop";
constexpr std::string_view photoshopExes[] = {"photoshop.exe"};
constexpr std::string_view photoshopClasses[] = {"photoshop", "owl.dock", "psfloatc"};
constexpr std::string_view photoshopTitleWords[] = {"photoshop"};
constexpr Recogniser photoshop{photoshopExes, photoshopClasses, photoshopTitleWords};
constexpr std::string_view photoshopIdleTitle = "Adobe Photoshop";  // no document open

constexpr std::string_view browserExes[] = {"chrome.exe",  "msedge.exe",  "brave.exe", "firefox.exe",
                                            "opera.exe",   "vivaldi.exe", "arc.exe"};
// "vivaldi" and "arc" are too common in titles to make a window a browser on their own.
constexpr std::string_view browserTitleWords[] = {"google chrome", "microsoft edge", "brave", "firefox", "opera"};
constexpr Recogniser browser{browserExes, {}, browserTitleWords};
constexpr NameRule browserNames[] = {
    {"msedge.exe", "", "edge", "Microsoft Edge"}, {"brave.exe", "", "brave", "Brave"},
    {"firefox.exe", "", "firefox", "Firefox"},    {"opera.exe", "", "opera", "Opera"},
    {"vivaldi.exe", "", "vivaldi", "Vivaldi"},    {"arc.exe", "", "arc", "Arc"},
};
constexpr std::string_view defaultBrowserName = "Google Chrome";

// Tab keywords, tested on the cleaned tab title in this order: music, short videos, YouTube,
// other video sites.
constexpr std::string_view webMusicWords[] = {"youtube music", "music.youtube", "spotify", "soundcloud",
                                              "apple music",   "deezer",        "fizy",    "tidal"};
constexpr std::string_view shortVideoWords[] = {"shorts", "#shorts", "tiktok", "reels"};
constexpr std::string_view youTubeWords[] = {"youtube"};
constexpr std::string_view youTubeTitleSuffix = "- YouTube";  // compared exactly, case included
constexpr std::string_view videoSiteWords[] = {"netflix", "twitch",  "kick", "vimeo", "dailymotion",
                                               "prime video", "disney+", "blutv", "exxen", "tabii",
                                               "gain", "udemy", ".mp4", ".webm"};

// The name the browser appends to its window title, with mixed-case and Unicode spellings;
// only the first one found is cut.
constexpr std::string_view browserSuffixes[] = {
    " - Google Chrome",
    " - Microsoft\u200B Edge",  // Edge puts a zero-width space in its own name
    " - Microsoft Edge",
    " - Brave",
    " \u2014 Mozilla Firefox",  // em dash
    " - Mozilla Firefox",
    " - Opera GX",
    " - Opera",
    " - Vivaldi",
    " - Arc",
};
// Browser profile names that can follow the page title; each is cut once, in this order.
constexpr std::string_view profileSuffixes[] = {" - kişisel", " - personal", " - iş", " - work"};

constexpr std::string_view powerPointName = "PowerPoint";
constexpr std::string_view powerPointExes[] = {"powerpnt.exe"};
constexpr std::string_view powerPointClasses[] = {"pptframeclass", "screenclass"};
constexpr std::string_view powerPointTitleWords[] = {"powerpoint"};
constexpr Recogniser powerPoint{powerPointExes, powerPointClasses, powerPointTitleWords};
constexpr std::string_view slideShowClasses[] = {"screenclass"};
constexpr std::string_view slideShowTitleWords[] = {"slayt gösterisi", "slide show"};
constexpr Recogniser slideShow{{}, slideShowClasses, slideShowTitleWords};

// Every music player shows on the phone under Spotify's name.
constexpr std::string_view musicPlayerName = "Spotify";
constexpr std::string_view musicPlayerExes[] = {"spotify.exe", "applemusic.exe", "itunes.exe"};
constexpr std::string_view musicPlayerTitleWords[] = {"spotify"};
constexpr Recogniser musicPlayer{musicPlayerExes, {}, musicPlayerTitleWords};
// Titles Spotify shows when nothing plays; compared ignoring case.
constexpr std::string_view musicPlayerIdleTitles[] = {"Spotify", "Spotify Free", "Spotify Premium"};

constexpr std::string_view explorerName = "Dosya Gezgini";
constexpr std::string_view explorerExe = "explorer.exe";
// explorer.exe also runs the taskbar and the desktop; only these are its folder windows.
constexpr std::string_view explorerFolderClasses[] = {"cabinetwclass", "explorewclass"};
constexpr std::string_view explorerTitleWords[] = {"dosya gezgini", "file explorer"};

constexpr std::string_view imageExtensions[] = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp", ".tif",
                                                ".tiff", ".psd", ".heic", ".svg", ".raw", ".cr2", ".nef"};

constexpr std::string_view videoEditorExes[] = {"adobe premiere pro.exe", "premiere.exe", "capcut.exe",
                                                "resolve.exe"};
constexpr std::string_view videoEditorTitleWords[] = {"premiere", "capcut", "davinci resolve"};
constexpr Recogniser videoEditor{videoEditorExes, {}, videoEditorTitleWords};
constexpr NameRule videoEditorNames[] = {
    {"", "premiere", "premiere", "Premiere Pro"},
    {"capcut.exe", "", "capcut", "CapCut"},
    {"resolve.exe", "", "resolve", "DaVinci Resolve"},
};
constexpr std::string_view defaultVideoEditorName = "Video Editör";

constexpr std::string_view antigravityName = "Antigravity";
constexpr std::string_view antigravityExes[] = {"antigravity.exe"};
constexpr std::string_view antigravityTitleWords[] = {"antigravity"};
constexpr Recogniser antigravity{antigravityExes, {}, antigravityTitleWords};

constexpr std::string_view codeEditorExes[] = {"code.exe", "cursor.exe"};
constexpr std::string_view codeEditorTitleWords[] = {"visual studio code", "cursor"};
constexpr Recogniser codeEditor{codeEditorExes, {}, codeEditorTitleWords};
constexpr NameRule codeEditorNames[] = {{"cursor.exe", "", "cursor", "Cursor"}};
constexpr std::string_view defaultCodeEditorName = "VS Code";

constexpr std::string_view wordName = "Microsoft Word";
constexpr std::string_view wordExes[] = {"winword.exe"};
constexpr std::string_view wordClasses[] = {"opusapp"};
constexpr std::string_view wordTitleWords[] = {"word"};
constexpr Recogniser word{wordExes, wordClasses, wordTitleWords};

constexpr std::string_view desktopName = "Windows";

// --- Matching ------------------------------------------------------------------------------

// The working strings of one detection.
struct Names {
  std::string_view title;    // as the window reports it
  std::string_view exeName;  // lower case already
  std::string lowTitle;      // trimmed, lower-cased
  std::string lowClass;      // trimmed, lower-cased
};

Names namesOf(const WindowIdentity& id) {
  return {id.title, id.exeName, toLowerSimple(trimSpace(id.title)), toLowerSimple(trimSpace(id.className))};
}

bool isOneOf(std::string_view s, Words list) { return std::find(list.begin(), list.end(), s) != list.end(); }

bool containsAny(std::string_view hay, Words words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return containsText(hay, w); });
}

bool recognises(const Recogniser& r, const Names& n) {
  return isOneOf(n.exeName, r.exes) || isOneOf(n.lowClass, r.classes) || containsAny(n.lowTitle, r.titleWords);
}

std::string_view pickName(std::span<const NameRule> rules, std::string_view fallback, const Names& n) {
  for (const NameRule& r : rules) {
    if ((!r.exe.empty() && n.exeName == r.exe) || (!r.exeWord.empty() && containsText(n.exeName, r.exeWord)) ||
        (!r.titleWord.empty() && containsText(n.lowTitle, r.titleWord)))
      return r.name;
  }
  return fallback;
}

bool isOwnOrShell(HWND hwnd, const Names& n, HWND mainWindow) {
  static const std::string& ownClass = *new std::string(toLowerSimple(controlWindowClass));  // never destroyed
  return hwnd == mainWindow || n.lowClass == ownClass || isOneOf(n.lowClass, shellClasses) ||
         containsAny(n.lowTitle, ownTitleWords);
}

// --- Steps ---------------------------------------------------------------------------------

// Photoshop's window title is the document name followed by " @ zoom (layer, colour mode)".
std::string_view photoshopDocumentName(std::string_view title) {
  const std::string_view t = trimSpace(title);
  if (t.empty() || equalsIgnoringCase(t, photoshopIdleTitle)) return modeInfo("photoshop").caption;
  const std::size_t at = t.find('@');
  if (at != std::string_view::npos && at > 0) return trimSpace(t.substr(0, at));
  return t;
}

WindowsContext photoshopContext(const Names& n, std::string_view psSubMode) {
  // The text and shape tool pages show their tool's caption, not the document.
  const bool toolPage = psSubMode == "photoshop_text" || psSubMode == "photoshop_shape";
  return makeContext(photoshopName, psSubMode, toolPage ? std::string_view{} : photoshopDocumentName(n.title));
}

WindowsContext browserContext(const Names& n) {
  const std::string_view name = pickName(browserNames, defaultBrowserName, n);
  const std::string tab = cleanBrowserTabTitle(n.title);
  const std::string lowTab = toLowerSimple(tab);
  if (containsAny(lowTab, webMusicWords)) return makeContext(name, "safari_music", tab);
  if (containsAny(lowTab, shortVideoWords)) return makeContext(name, "safari_shorts", tab);
  if (containsAny(lowTab, youTubeWords) || containsAny(n.lowTitle, youTubeWords)) {
    std::string_view video = trimSpace(tab);
    if (video.ends_with(youTubeTitleSuffix)) video = trimSpace(video.substr(0, video.size() - youTubeTitleSuffix.size()));
    return makeContext(name, "safari_yt", video);
  }
  if (containsAny(lowTab, videoSiteWords)) return makeContext(name, "safari_video", tab);
  return makeContext(name, "safari_general", tab);
}

WindowsContext musicPlayerContext(const Names& n) {
  std::string_view track = trimSpace(n.title);
  const bool idle = std::any_of(std::begin(musicPlayerIdleTitles), std::end(musicPlayerIdleTitles),
                                [&](std::string_view t) { return equalsIgnoringCase(track, t); });
  return makeContext(musicPlayerName, "music", idle ? std::string_view{} : track);
}

bool isFileExplorer(const Names& n) {
  return (n.exeName == explorerExe && isOneOf(n.lowClass, explorerFolderClasses)) ||
         containsAny(n.lowTitle, explorerTitleWords);
}

// The context of any window that is not our own or the shell's: the applications are tried
// in this order and the first that recognises the window decides; nothing recognised is the
// plain desktop.
WindowsContext decide(const Names& n, std::string_view psSubMode) {
  // Photoshop first: its documents and tutorials also appear in browser titles.
  if (recognises(photoshop, n)) return photoshopContext(n, psSubMode);
  if (recognises(browser, n)) return browserContext(n);
  if (recognises(powerPoint, n)) {
    if (recognises(slideShow, n)) return makeContext(powerPointName, "ppt_slideshow", {});
    return makeContext(powerPointName, "powerpoint", {});
  }
  if (recognises(musicPlayer, n)) return musicPlayerContext(n);
  if (isFileExplorer(n)) {
    const std::string_view mode = isImageFileInTitle(n.lowTitle) ? "finder_image" : "finder";
    return makeContext(explorerName, mode, trimSpace(n.title));
  }
  if (recognises(videoEditor, n))
    return makeContext(pickName(videoEditorNames, defaultVideoEditorName, n), "video", {});
  if (recognises(antigravity, n)) return makeContext(antigravityName, "code", {});
  if (recognises(codeEditor, n)) return makeContext(pickName(codeEditorNames, defaultCodeEditorName, n), "code", {});
  if (recognises(word, n)) return makeContext(wordName, "word", {});
  return makeContext(desktopName, "general", {});
}

}  // namespace

void rememberContext(const std::string& appName, const std::string& mode, const std::string& sub, bool isYT) {
  std::lock_guard lock(contextMu);
  lastKnownAppName = appName;
  lastKnownMode = mode;
  lastKnownSubtitle = sub;
  lastKnownIsYT = isYT;
}

bool isOwnOrShellWindow(HWND hwnd, const WindowIdentity& id, HWND mainWindow) {
  return isOwnOrShell(hwnd, namesOf(id), mainWindow);
}

WindowsContext contextForIdentity(const WindowIdentity& id, std::string_view psSubMode) {
  return decide(namesOf(id), psSubMode);
}

std::optional<std::string> scrubActionForMode(std::string_view mode) {
  if (modeInfo(mode).scrubs) return "yt.scrub";
  return std::nullopt;
}

WindowsContext detectWindowsContext() { return detectWindowsContext(win::GetForegroundWindow()); }

WindowsContext detectWindowsContext(HWND hwnd) {
  // Windows is asked first, with no lock held; the locks below only copy values.
  const WindowIdentity id = getWindowIdentity(hwnd);
  const Names names = namesOf(id);

  if (isOwnOrShell(hwnd, names, hwndMain.load())) {
    WindowsContext ctx;
    {
      std::lock_guard lock(contextMu);
      ctx.appName = lastKnownAppName;
      ctx.mode = lastKnownMode;
      ctx.subtitle = lastKnownSubtitle;
      ctx.isYT = lastKnownIsYT;
    }
    ctx.scrubAction = scrubActionForMode(ctx.mode);
    return ctx;
  }

  std::string psSubMode;
  {
    std::lock_guard lock(contextMu);
    psSubMode = curPsSubMode;
  }
  WindowsContext ctx = decide(names, psSubMode);
  rememberContext(ctx.appName, ctx.mode, ctx.subtitle, ctx.isYT);
  return ctx;
}

std::string cleanBrowserTabTitle(std::string_view rawTitle) {
  std::string_view t = trimSpace(rawTitle);
  // Everything from the browser's name onward goes, wherever it stands; a title that is only
  // the browser's name keeps it.
  for (std::string_view suffix : browserSuffixes) {
    const std::size_t at = findLastIgnoringCase(t, suffix);
    if (at != std::string_view::npos && at > 0) {
      t = trimSpace(t.substr(0, at));
      break;
    }
  }
  for (std::string_view suffix : profileSuffixes) {
    const std::size_t at = findLastIgnoringCase(t, suffix);
    if (at != std::string_view::npos && at > 0) t = trimSpace(t.substr(0, at));
  }
  return std::string(t);
}

bool isImageFileInTitle(std::string_view lowTitle) { return containsAny(lowTitle, imageExtensions); }
