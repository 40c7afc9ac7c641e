// Window identity and foreground context detection, on the scripted desktop of the fake
// Windows layer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/context.h"
#include "context/window_identity.h"
#include "fake/fake_window.h"
#include "core/state.h"
#include "waiting.h"

namespace {

const WindowsContext desktop{"Windows", "general", "MASAÜSTÜ", false, {}};

void expectContext(const WindowsContext& got, const WindowsContext& want) {
  EXPECT_EQ(got.appName, want.appName);
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.subtitle, want.subtitle);
  EXPECT_EQ(got.isYT, want.isYT);
  EXPECT_EQ(got.scrubAction, want.scrubAction);
}

void setPsSubMode(const std::string& mode) {
  std::lock_guard lock(contextMu);
  curPsSubMode = mode;
}

void remember(const WindowsContext& c) { rememberContext(c.appName, c.mode, c.subtitle, c.isYT); }

WindowsContext remembered() {
  std::lock_guard lock(contextMu);
  return {lastKnownAppName, lastKnownMode, lastKnownSubtitle, lastKnownIsYT, {}};
}

// Puts a window in front and detects.
WindowsContext detectWith(HWND front) {
  fakeWindows.foreground = front;
  return detectWindowsContext();
}

class FakeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
  }
  // Other suites build snapshots against the same fake desktop and shared state.
  void TearDown() override {
    resetFakeWindows();
    initSharedState();
  }
};

using WindowIdentityTest = FakeDesktop;
using ContextDetection = FakeDesktop;
using ConcurrentContext = FakeDesktop;

// --- Window identity -----------------------------------------------------------------------

TEST_F(WindowIdentityTest, ReadsTitleClassAndLowerCasedExecutableInOrder) {
  const HWND h = addFakeWindow("  Sequence 01 * ", "Premiere Pro",
                               "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\Adobe Premiere Pro.exe");
  const WindowIdentity id = getWindowIdentity(h);
  EXPECT_EQ(id.title, "  Sequence 01 * ");
  EXPECT_EQ(id.className, "Premiere Pro");
  EXPECT_EQ(id.exeName, "adobe premiere pro.exe");
  // The process handle is closed right after the one query that needs it.
  const std::vector<std::string> order = {"GetWindowTextW", "GetWindowThreadProcessId", "GetClassNameW",
                                          "OpenProcess",    "QueryFullProcessImageNameW", "CloseHandle"};
  EXPECT_EQ(fakeWindows.callLog, order);
  EXPECT_EQ(fakeWindows.openProcessHandles, 0);

  // Asked again, the window's class and image come from memory while the same process owns it;
  // the title is read every time.
  fakeWindows.callLog.clear();
  fakeWindows.windows[0].title = utf16FromUtf8("Sequence 02");
  const WindowIdentity again = getWindowIdentity(h);
  EXPECT_EQ(again.title, "Sequence 02");
  EXPECT_EQ(again.className, "Premiere Pro");
  EXPECT_EQ(again.exeName, "adobe premiere pro.exe");
  EXPECT_EQ(fakeWindows.callLog, (std::vector<std::string>{"GetWindowTextW", "GetWindowThreadProcessId"}));

  // Owned by another process, the window is asked about in full.
  fakeWindows.windows[0].pid = 555;
  fakeWindows.processes[555] = FakeProcess{utf16FromUtf8("C:\\Tools\\other.exe"), true};
  EXPECT_EQ(getWindowIdentity(h).exeName, "other.exe");
}

TEST_F(WindowIdentityTest, ExecutableNameIsTheLastPathElementLowerCased) {
  const struct {
    std::string path, want;
  } cases[] = {
      {"C:\\Windows\\explorer.exe", "explorer.exe"},
      {"D:/Tools/İZLEYİCİ.EXE", "izleyici.exe"},  // forward slashes; dotted capital I
      {"\\\\fileserver\\apps\\Code.exe", "code.exe"},
      {"\\\\?\\C:\\Apps\\Cursor.exe", "cursor.exe"},
      {"C:Spotify.exe", "spotify.exe"},  // volume name without a separator
      {"chrome.exe", "chrome.exe"},
      {"C:\\Apps\\", ""},
  };
  for (const auto& c : cases) {
    resetFakeWindows();
    EXPECT_EQ(getWindowIdentity(addFakeWindow("t", "c", c.path)).exeName, c.want) << c.path;
  }
}

TEST_F(WindowIdentityTest, FailuresLeaveOnlyTheirFieldEmptyAndCloseEveryHandle) {
  // A protected process: title and class still come back.
  const HWND locked = addFakeWindow("Task Manager", "TaskManagerWindow", "C:\\Windows\\System32\\Taskmgr.exe");
  fakeWindows.processes[fakeWindows.windows.back().pid].openable = false;
  // An image path longer than the 512-unit buffer makes the query fail.
  const HWND deep = addFakeWindow("Deep", "DeepClass", "C:\\" + std::string(600, 'd') + "\\deep.exe");
  // A window without a process id, and one with neither title nor class.
  const HWND orphan = addFakeWindow("Orphan", "OrphanClass", "");
  const HWND blank = addFakeWindow("", "", "C:\\blank.exe");

  const WindowIdentity a = getWindowIdentity(locked);
  EXPECT_EQ(a.title, "Task Manager");
  EXPECT_EQ(a.className, "TaskManagerWindow");
  EXPECT_EQ(a.exeName, "");
  const WindowIdentity b = getWindowIdentity(deep);
  EXPECT_EQ(b.title, "Deep");
  EXPECT_EQ(b.exeName, "");
  const WindowIdentity c = getWindowIdentity(orphan);
  EXPECT_EQ(c.className, "OrphanClass");
  EXPECT_EQ(c.exeName, "");
  const WindowIdentity d = getWindowIdentity(blank);
  EXPECT_EQ(d.title, "");
  EXPECT_EQ(d.className, "");
  EXPECT_EQ(d.exeName, "blank.exe");
  // A destroyed window: every call fails.
  const WindowIdentity gone = getWindowIdentity(fakeHwnd(0xDEAD0));
  EXPECT_TRUE(gone.title.empty() && gone.className.empty() && gone.exeName.empty());

  EXPECT_EQ(fakeWindows.openProcessHandles, 0);
}

TEST_F(WindowIdentityTest, BufferLimitsAndDecoding) {
  // 511 units of path fit the 512-unit buffer with the NUL; 512 do not.
  const std::string dir = "C:\\" + std::string(511 - 3 - 6, 'p') + "\\";
  EXPECT_EQ(getWindowIdentity(addFakeWindow("t", "c", dir + "a.exe")).exeName, "a.exe");
  EXPECT_EQ(getWindowIdentity(addFakeWindow("t", "c", dir + "ab.exe")).exeName, "");
  // Titles stop at 511 units, class names at 255.
  const WindowIdentity longOnes = getWindowIdentity(addFakeWindow(std::string(600, 't'), std::string(300, 'c'), ""));
  EXPECT_EQ(longOnes.title, std::string(511, 't'));
  EXPECT_EQ(longOnes.className, std::string(255, 'c'));

  // An unpaired surrogate becomes U+FFFD; a pair is one character; decoding ends at a NUL.
  const HWND odd = addFakeWindow("", "", "");
  fakeWindows.windows.back().title = {u'A', 0xD800, u'B', 0xD83D, 0xDE00, 0xDC00};
  fakeWindows.windows.back().className = {u'x', 0, u'y'};
  const WindowIdentity o = getWindowIdentity(odd);
  EXPECT_EQ(o.title, "A\uFFFDB\U0001F600\uFFFD");
  EXPECT_EQ(o.className, "x");
  EXPECT_EQ(fakeWindows.openProcessHandles, 0);
}

TEST_F(WindowIdentityTest, ZeroHandleAsksNothing) {
  addFakeWindow("Some window", "SomeClass", "C:\\some.exe");
  const WindowIdentity id = getWindowIdentity(nullptr);
  EXPECT_TRUE(id.title.empty() && id.className.empty() && id.exeName.empty());
  EXPECT_EQ(fakeWindows.calls, 0);
}

// --- Detection -----------------------------------------------------------------------------

// One detection: the window in front, the Photoshop sub-mode and the remembered context
// before it, and what comes out. The result is also what is remembered afterwards.
struct DetectCase {
  std::string title, exePath, className;
  WindowsContext want;
  std::string psSubMode = "photoshop";
  WindowsContext before = desktop;
  bool isControlWindow = false;  // the front window is hwndMain
};

const std::string scrub = "yt.scrub";
const WindowsContext ytCooking{"Google Chrome", "safari_yt", "Cooking pasta at home", true, scrub};
const WindowsContext premiere{"Premiere Pro", "video", "KURGU & ZAMAN ÇİZGİSİ", false, scrub};
const WindowsContext word{"Microsoft Word", "word", "BELGE & METİN", false, {}};

const DetectCase detectCases[] = {
    // Our own window and the shell give back what was remembered, the scrubber derived again.
    {"", "C:\\Windows\\explorer.exe", "Shell_TrayWnd", ytCooking, "photoshop", ytCooking},
    {"Pano", "C:\\Apps\\bramblink.exe", "#32770", premiere, "photoshop", premiere, true},
    {"", "C:\\Windows\\explorer.exe", "NotifyIconOverflowWindow", word, "photoshop", word},
    {"Kontrol", "C:\\Apps\\bramblink.exe", "BramblinkControlWindowClass",
     {"Firefox", "safari_video", "WEB VİDEO", false, scrub}, "photoshop", {"Firefox", "safari_video", "WEB VİDEO", false, {}}},
    {"  BRAMBLINK — 192.168.1.5 ", "C:\\Apps\\bramblink.exe", "Static",
     {"Brave", "safari_shorts", "x", true, scrub}, "photoshop", {"Brave", "safari_shorts", "x", true, {}}},

    // Photoshop, before anything else.
    {"Poster.psd @ 66,7% (Layer 1, RGB/8) *", "C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.exe",
     "Photoshop", {"Adobe Photoshop", "photoshop", "Poster.psd", false, {}}},
    {"adobe photoshop", "photoshop.exe", "Photoshop", {"Adobe Photoshop", "photoshop", "FOTOĞRAF & FIRÇA", false, {}}},
    {"   ", "photoshop.exe", "", {"Adobe Photoshop", "photoshop", "FOTOĞRAF & FIRÇA", false, {}}},
    {"Poster.psd @ 66,7%", "photoshop.exe", "Photoshop",
     {"Adobe Photoshop", "photoshop_text", "METİN & TİPOGRAFİ", false, {}}, "photoshop_text"},
    {"Poster.psd @ 66,7%", "photoshop.exe", "Photoshop",
     {"Adobe Photoshop", "photoshop_shape", "ŞEKİL & VEKTÖR", false, {}}, "photoshop_shape"},
    {" @home.psd ", "", "OWL.Dock", {"Adobe Photoshop", "photoshop", "@home.psd", false, {}}},
    {"Photoshop tutorial - YouTube - Google Chrome", "chrome.exe", "Chrome_WidgetWin_1",
     {"Adobe Photoshop", "photoshop", "Photoshop tutorial - YouTube - Google Chrome", false, {}}},

    // Browsers.
    {"Cooking pasta at home - YouTube - Google Chrome", "C:\\Program Files\\Google\\Chrome\\Application\\CHROME.EXE",
     "Chrome_WidgetWin_1", ytCooking},
    {"Inbox - Work - Microsoft\u200B Edge", "msedge.exe", "Chrome_WidgetWin_1",
     {"Microsoft Edge", "safari_general", "Inbox", false, {}}},
    {"Gelen Kutusu - KİŞİSEL - Microsoft Edge", "msedge.exe", "", {"Microsoft Edge", "safari_general", "Gelen Kutusu", false, {}}},
    {"Google Search - Google Chrome", "chrome.exe", "", {"Arc", "safari_general", "Google Search", false, {}}},
    {"Knowledge base - Google Chrome", "chrome.exe", "", {"Microsoft Edge", "safari_general", "Knowledge base", false, {}}},
    {"İstanbul haberleri - Google Chrome", "chrome.exe", "", {"Google Chrome", "safari_general", "İstanbul haberleri", false, {}}},
    {"Bohemian Rhapsody - YouTube Music - Google Chrome", "chrome.exe", "",
     {"Google Chrome", "safari_music", "Bohemian Rhapsody - YouTube Music", false, {}}},
    {"- YouTube - Google Chrome", "chrome.exe", "", {"Google Chrome", "safari_yt", "YOUTUBE VİDEO", true, scrub}},
    {"#shorts funny cat - YouTube - Brave", "brave.exe", "", {"Brave", "safari_shorts", "#shorts funny cat - YouTube", true, scrub}},
    {"Stranger Things | Netflix \u2014 Mozilla Firefox", "firefox.exe", "MozillaWindowClass",
     {"Firefox", "safari_video", "Stranger Things | Netflix", false, scrub}},
    {"", "chrome.exe", "", {"Google Chrome", "safari_general", "WEB TARAYICI", false, {}}},
    {"Docs - Opera", "", "", {"Opera", "safari_general", "Docs", false, {}}},  // by title alone
    {"Start Page - Vivaldi", "vivaldi.exe", "", {"Vivaldi", "safari_general", "Start Page", false, {}}},
    {"Vivaldi - Four Seasons", "vlc.exe", "", desktop},  // "vivaldi" alone is no browser

    // PowerPoint.
    {"Sunum1 - PowerPoint", "POWERPNT.EXE", "PPTFrameClass", {"PowerPoint", "powerpoint", "SLAYT & TASARIM", false, {}}},
    {"Sunum1", "powerpnt.exe", "screenClass", {"PowerPoint", "ppt_slideshow", "CANLI SUNUM", false, {}}},
    {"PowerPoint SLAYT GÖSTERİSİ - [Sunum1]", "powerpnt.exe", "PPTFrameClass",
     {"PowerPoint", "ppt_slideshow", "CANLI SUNUM", false, {}}},

    // Music players, all under Spotify's name.
    {"Spotify Premium", "Spotify.exe", "Chrome_WidgetWin_0", {"Spotify", "music", "MÜZİK ÇALAR", false, {}}},
    {" Daft Punk - Get Lucky ", "spotify.exe", "", {"Spotify", "music", "Daft Punk - Get Lucky", false, {}}},
    {"iTunes", "C:\\Program Files\\iTunes\\iTunes.exe", "iTunes", {"Spotify", "music", "iTunes", false, {}}},
    {"", "AppleMusic.exe", "", {"Spotify", "music", "MÜZİK ÇALAR", false, {}}},

    // File Explorer.
    {"holiday.jpg", "C:\\Windows\\explorer.exe", "CabinetWClass", {"Dosya Gezgini", "finder_image", "holiday.jpg", false, {}}},
    {"Belgeler", "explorer.exe", "ExploreWClass", {"Dosya Gezgini", "finder", "Belgeler", false, {}}},
    {"Program Manager", "explorer.exe", "Progman", desktop},
    {"İndirilenler - Dosya Gezgini", "", "", {"Dosya Gezgini", "finder", "İndirilenler - Dosya Gezgini", false, {}}},

    // Video editors, code editors, Word.
    {"proj.prproj *", "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\Adobe Premiere Pro.exe", "", premiere},
    {"CapCut", "CapCut.exe", "", {"CapCut", "video", "KURGU & ZAMAN ÇİZGİSİ", false, scrub}},
    {"Project 1 - DaVinci Resolve", "Resolve.exe", "", {"DaVinci Resolve", "video", "KURGU & ZAMAN ÇİZGİSİ", false, scrub}},
    {"agent.ts - Antigravity", "code.exe", "", {"Antigravity", "code", "KOD EDİTÖRÜ", false, {}}},
    {"main.cpp - app - Visual Studio Code", "Code.exe", "", {"VS Code", "code", "KOD EDİTÖRÜ", false, {}}},
    {"main.cpp - app - Cursor", "cursor.exe", "", {"Cursor", "code", "KOD EDİTÖRÜ", false, {}}},
    {"Rapor.docx - Word", "WINWORD.EXE", "OpusApp", word},
    {"Password manager", "keepass.exe", "WindowsForms10", word},

    // Nothing recognised.
    {"Calculator", "CalculatorApp.exe", "ApplicationFrameWindow", desktop},
    {"", "", "", desktop},
};

TEST_F(ContextDetection, DecidesByExecutableClassAndTitle) {
  for (const DetectCase& c : detectCases) {
    SCOPED_TRACE(c.title + " | " + c.exePath + " | " + c.className);
    initSharedState();
    resetFakeWindows();
    setPsSubMode(c.psSubMode);
    remember(c.before);
    const HWND h = addFakeWindow(c.title, c.className, c.exePath);
    if (c.isControlWindow) hwndMain = h;
    expectContext(detectWith(h), c.want);
    expectContext(remembered(), {c.want.appName, c.want.mode, c.want.subtitle, c.want.isYT, {}});
    EXPECT_EQ(fakeWindows.openProcessHandles, 0);
  }
}

TEST_F(ContextDetection, ShellWindowsKeepTheLastApplicationsContext) {
  const HWND yt = addFakeWindow("Cooking pasta at home - YouTube - Google Chrome", "Chrome_WidgetWin_1", "chrome.exe");
  const HWND control = addFakeWindow("Bramblink", "BramblinkControlWindowClass", "C:\\Apps\\bramblink.exe");
  const HWND taskbar = addFakeWindow("", "Shell_TrayWnd", "C:\\Windows\\explorer.exe");
  const HWND overflow = addFakeWindow("", "NotifyIconOverflowWindow", "C:\\Windows\\explorer.exe");
  const HWND calc = addFakeWindow("Calculator", "ApplicationFrameWindow", "CalculatorApp.exe");
  hwndMain = control;

  expectContext(detectWith(yt), ytCooking);
  for (HWND shell : {control, taskbar, overflow}) expectContext(detectWith(shell), ytCooking);
  // The plain desktop is remembered too.
  expectContext(detectWith(calc), desktop);
  expectContext(detectWith(taskbar), desktop);
}

TEST_F(ContextDetection, NoForegroundWindow) {
  remember(premiere);
  // Before the control window exists hwndMain is zero too, so the remembered context stays.
  expectContext(detectWith(nullptr), premiere);
  EXPECT_EQ(fakeWindows.calls, 1);  // the foreground query only
  hwndMain = addFakeWindow("Bramblink", "BramblinkControlWindowClass", "C:\\Apps\\bramblink.exe");
  expectContext(detectWith(nullptr), desktop);
  expectContext(remembered(), desktop);
}

TEST_F(ContextDetection, DecisionIsPureOverIdentityAndSubMode) {
  setPsSubMode("photoshop_shape");
  const WindowsContext got =
      contextForIdentity({"Poster.psd @ 50%", "photoshop.exe", "Photoshop"}, "photoshop_text");
  expectContext(got, {"Adobe Photoshop", "photoshop_text", "METİN & TİPOGRAFİ", false, {}});
  expectContext(remembered(), desktop);
  EXPECT_EQ(fakeWindows.calls, 0);
}

TEST(ContextTabTitle, CleanBrowserTabTitle) {
  const struct {
    std::string raw, want;
  } cases[] = {
      {"  Cooking - YouTube - Google Chrome  ", "Cooking - YouTube"},
      {"Page - GOOGLE CHROME", "Page"},
      // Everything from the browser's name onward goes, wherever it stands.
      {"Page - Google Chrome - extra", "Page"},
      // The list order decides, not the place in the title, and only the first found is cut.
      {"Page - Mozilla Firefox - Brave", "Page - Mozilla Firefox"},
      {"Page \u2014 Mozilla Firefox", "Page"},
      // The last occurrence counts; a title that is only the browser's name stays.
      {"A - Arc - B - Arc", "A - Arc - B"},
      {"  Google Chrome", "Google Chrome"},
      // Every profile suffix is tried once, in order.
      {"Mail - Work - Personal - Microsoft Edge", "Mail"},
      {"Mail - İş - Kişisel", "Mail"},
      {"Mail - personal - work - personal", "Mail - personal"},
      // Cutting counts characters: lower-casing changes the byte length of İ and Ⱥ.
      {"İİİ İstanbul - Google Chrome", "İİİ İstanbul"},
      {"ȺȺȺ news - Arc", "ȺȺȺ news"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanBrowserTabTitle(c.raw), c.want) << c.raw;
}

TEST(ContextTabTitle, ImageFileInTitle) {
  for (const char* t : {"holiday.jpg", "scan.tiff - resimler", "logo.svg", "img_001.cr2", "x.jpeg.bak"})
    EXPECT_TRUE(isImageFileInTitle(t)) << t;
  for (const char* t : {"belgeler", "report.pdf", "jpg"}) EXPECT_FALSE(isImageFileInTitle(t)) << t;
}

// Detections on several tasks while others remember contexts: the remembered values are
// read and written whole, so every result is one of the remembered contexts. Run under
// ThreadSanitizer too.
TEST_F(ConcurrentContext, DetectionsSeeWholeRememberedContexts) {
  fakeWindows.foreground = addFakeWindow("", "Shell_TrayWnd", "C:\\Windows\\explorer.exe");
  remember(ytCooking);
  TestTasks tasks;
  std::mutex failuresMu;
  std::vector<std::string> failures;
  for (int t = 0; t < 2; ++t)
    startTestTask(tasks, [t] {
      for (int i = 0; i < 300; ++i) remember((i + t) % 2 ? ytCooking : premiere);
    });
  for (int t = 0; t < 2; ++t)
    startTestTask(tasks, [&] {
      for (int i = 0; i < 300; ++i) {
        const WindowsContext c = detectWindowsContext();
        const bool whole = (c.appName == ytCooking.appName && c.mode == ytCooking.mode &&
                            c.subtitle == ytCooking.subtitle && c.isYT && c.scrubAction == scrub) ||
                           (c.appName == premiere.appName && c.mode == premiere.mode &&
                            c.subtitle == premiere.subtitle && !c.isYT && c.scrubAction == scrub);
        if (!whole) {
          std::lock_guard lock(failuresMu);
          failures.push_back(c.appName + "/" + c.mode);
        }
      }
    });
  finishTestTasks(tasks);
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
