// The application catalogue: window classification, the running list over a scripted desktop,
// and the installed-application scan over a folder tree standing in for the program folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "apps/installed_apps.h"
#include "apps/running_apps.h"
#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "core/state.h"
#include "waiting.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// A list as "id|name|flags" lines, flags "A" for active and "R" for running, for readable failures.
std::vector<std::string> describe(const std::vector<RunningAppItem>& list) {
  std::vector<std::string> out;
  for (const auto& item : list)
    out.push_back(item.BundleID + "|" + item.Name + "|" + (item.IsActive ? "A" : "") + (item.IsRunning ? "R" : ""));
  return out;
}

void resetAll() {
  initSharedState();
  resetFakeWindows();
  resetFakeSystem();
}

// --- Classification ---

struct ClassifyCase {
  const char* title;
  const char* exeName;
  const char* className;
  const char* bundleID;  // "" = not listed
  const char* name;
};

TEST(Classification, WindowsByExecutableTitleAndLabel) {
  const ClassifyCase cases[] = {
      // The executable decides, whatever the title says, and untitled windows count.
      {"Mail - Google Chrome", "chrome.exe", "Chrome_WidgetWin_1", "com.google.Chrome", "Google Chrome"},
      {"", "chrome.exe", "Chrome_WidgetWin_1", "com.google.Chrome", "Google Chrome"},
      {"Spotify Premium", "spotify.exe", "Chrome_WidgetWin_0", "com.spotify.client", "Spotify"},
      {"Sequence 01", "adobe premiere pro.exe", "Premiere Pro", "com.adobe.PremierePro", "Premiere Pro"},
      {"Notes - Word", "cursor.exe", "X", "com.todesktop.230313mzl4w4u92", "Cursor"},
      // explorer.exe is File Explorer only in its folder windows; its other windows are never
      // listed, not even through their titles.
      {"Downloads", "explorer.exe", "CabinetWClass", "com.apple.finder", "Dosya Gezgini"},
      {"Downloads", "explorer.exe", "ExploreWClass", "com.apple.finder", "Dosya Gezgini"},
      {"Program Manager", "explorer.exe", "Progman", "", ""},
      {"", "explorer.exe", "WorkerW", "", ""},
      {"", "explorer.exe", "Shell_TrayWnd", "", ""},
      {"Google Chrome", "explorer.exe", "Windows.UI.Core.CoreWindow", "", ""},
      // Shell, system and own windows.
      {"Overflow", "", "NotifyIconOverflowWindow", "", ""},
      {"  SETTINGS ", "systemsettings.exe", "ApplicationFrameWindow", "", ""},
      {"Ayarlar", "systemsettings.exe", "ApplicationFrameWindow", "", ""},
      {"Display Settings - Notes App", "notes.exe", "X", "win.open.notes_app", "Notes App"},
      {"Microsoft Text Input Application", "textinputhost.exe", "X", "", ""},
      {"Windows Input Experience", "", "X", "", ""},
      {"Bramblink", "bramblink.exe", "BramblinkControlWindowClass", "", ""},
      {"Logs - BRAMBLINK", "notes.exe", "X", "", ""},
      {" \t ", "notes.exe", "X", "", ""},
      // Titles of unknown programs (or of processes that could not be queried): first match wins.
      {"Untitled - Chrome", "", "X", "com.google.Chrome", "Google Chrome"},
      {"Inbox - Work - Microsoft Edge", "", "X", "com.microsoft.Edge", "Microsoft Edge"},
      {"Brave New World.pdf - Firefox", "", "X", "com.brave.Browser", "Brave"},
      {"Opera vs Firefox - Notes App", "", "X", "org.mozilla.firefox", "Firefox"},
      {"main.cpp - app - Visual Studio Code", "", "X", "com.microsoft.VSCode", "VS Code"},
      {"main.cpp - VS Code", "", "X", "com.microsoft.VSCode", "VS Code"},
      {"Untitled-1 @ 66.7% (RGB/8)", "", "Photoshop", "com.adobe.Photoshop", "Photoshop"},
      {"Crossword Puzzle", "game.exe", "X", "com.microsoft.Word", "Word"},
      {"İNDİRİLENLER - DOSYA GEZGİNİ", "", "X", "com.apple.finder", "Dosya Gezgini"},
      // Labels: the last " - " piece, trimmed, unless it is a single character; at most 22
      // characters; identifier lower-cased with spaces as underscores.
      {"  Report.docx - Notes App  ", "notes.exe", "X", "win.open.notes_app", "Notes App"},
      {"X - Y", "notes.exe", "X", "win.open.x_-_y", "X - Y"},
      {"a - - b c", "notes.exe", "X", "win.open.-_b_c", "- b c"},
      {"Notes", "notes.exe", "X", "win.open.notes", "Notes"},
      {"Doc - ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "", "X", "win.open.abcdefghijklmnopqrstuv", "ABCDEFGHIJKLMNOPQRSTUV"},
      {"Belge - ŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞ", "", "X", "win.open.şşşşşşşşşşşşşşşşşşşşşş",
       "ŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞŞ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " | " + c.exeName + " | " + c.className);
    const WindowClass got = classifyWindowIdentity({c.title, c.exeName, c.className});
    EXPECT_EQ(got.ok, *c.bundleID != '\0');
    EXPECT_EQ(got.bundleID, c.bundleID);
    EXPECT_EQ(got.cleanName, c.name);
  }
}

// --- Running list ---

class RunningApps : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
};

TEST_F(RunningApps, OneEntryPerApplicationWithTheWindowToActivate) {
  const HWND chrome1 = addFakeWindow("Mail - Google Chrome", "Chrome_WidgetWin_1", R"(C:\Chrome\chrome.exe)");
  addFakeWindow("Program Manager", "Progman", R"(C:\Windows\explorer.exe)");
  addFakeWindow("Hidden - Notes App", "X", R"(C:\Notes\notes.exe)", /*visible=*/false);
  const HWND folder = addFakeWindow("Downloads", "CabinetWClass", R"(C:\Windows\explorer.exe)");
  const HWND chrome2 = addFakeWindow("News - Google Chrome", "Chrome_WidgetWin_1", R"(C:\Chrome\chrome.exe)");
  const HWND spotify = addFakeWindow("Spotify Free", "Chrome_WidgetWin_0", R"(C:\Spotify\Spotify.exe)");

  // The foreground window marks its application active and becomes the one to activate;
  // otherwise an application keeps the first of its windows in enumeration order.
  struct {
    HWND foreground;
    HWND chromeWindow;
    bool chromeActive;
  } const cases[] = {{chrome2, chrome2, true}, {chrome1, chrome1, true}, {spotify, chrome1, false}, {nullptr, chrome1, false}};
  for (const auto& c : cases) {
    fakeWindows.foreground = c.foreground;
    const auto list = getDynamicWindowsAppList();
    EXPECT_THAT(describe(list), ElementsAre(std::string("com.google.Chrome|Google Chrome|") + (c.chromeActive ? "AR" : "R"),
                                            "com.apple.finder|Dosya Gezgini|R",
                                            std::string("com.spotify.client|Spotify|") + (c.foreground == spotify ? "AR" : "R")));
    std::lock_guard lock(openWindowsMu);
    EXPECT_THAT(openWindowHwnds, ElementsAre(Pair("com.apple.finder", folder), Pair("com.google.Chrome", c.chromeWindow),
                                             Pair("com.spotify.client", spotify)));
  }
  EXPECT_EQ(fakeWindows.openProcessHandles, 0);

  // Each build replaces the record: a closed window leaves no stale entry.
  fakeWindows.windows.pop_back();
  getDynamicWindowsAppList();
  std::lock_guard lock(openWindowsMu);
  EXPECT_EQ(openWindowHwnds.count("com.spotify.client"), 0u);
}

TEST_F(RunningApps, InstalledAppsFollowUnlessListedByIdentifierOrName) {
  addFakeWindow("New Tab - Google Chrome", "Chrome_WidgetWin_1", R"(C:\Chrome\chrome.exe)");
  addFakeWindow("Spotify Free", "Chrome_WidgetWin_0", R"(C:\Spotify\Spotify.exe)");
  installedApps = {
      {"com.google.Chrome", "Google Chrome", false, false},
      {"com.microsoft.Word", "Word", false, false},
      {"win.app.spotify", "Spotify", false, false},       // same name as the running app
      {"com.adobe.Photoshop", "Photoshop", false, false},
      {"com.adobe.Photoshop", "Photoshop", false, false},  // a second copy found by the search
      {"win.app.word", "WORD", false, false},             // same name as an installed app, any case
      {"win.app.notepad", "Notepad", true, true},        // flags are never taken over
  };
  EXPECT_THAT(describe(getDynamicWindowsAppList()),
              ElementsAre("com.google.Chrome|Google Chrome|R", "com.spotify.client|Spotify|R", "com.microsoft.Word|Word|",
                          "com.adobe.Photoshop|Photoshop|", "win.app.notepad|Notepad|"));
}

TEST_F(RunningApps, SixteenRunningApplicationsAtMost) {
  std::vector<HWND> windows;
  for (char c = 'A'; c <= 'Q'; ++c) windows.push_back(addFakeWindow(std::string("Doc - Program ") + c, "X", ""));
  // A second window of a listed application still counts after the sixteenth.
  const HWND secondOfA = addFakeWindow("Other - Program A", "X", "");
  fakeWindows.foreground = secondOfA;
  installedApps = {{"win.app.program_q", "Program Q", false, false}};

  const auto list = getDynamicWindowsAppList();
  ASSERT_EQ(list.size(), 17u);
  EXPECT_EQ(list[0].BundleID, "win.open.program_a");
  EXPECT_TRUE(list[0].IsActive);
  EXPECT_EQ(list[15].BundleID, "win.open.program_p");
  // The seventeenth is ignored, so it is offered only as installed and has no window to activate.
  EXPECT_EQ(describe({list[16]}), std::vector<std::string>{"win.app.program_q|Program Q|"});
  std::lock_guard lock(openWindowsMu);
  EXPECT_EQ(openWindowHwnds.size(), 16u);
  EXPECT_EQ(openWindowHwnds.count("win.open.program_q"), 0u);
  EXPECT_EQ(openWindowHwnds.at("win.open.program_a"), secondOfA);
}

TEST_F(RunningApps, HoldsTheWindowLockForTheWholeEnumeration) {
  addFakeWindow("Doc - Notes App", "X", "");
  bool lockedDuringEnumeration = false;
  fakeWindows.duringEnumWindows = [&] {
    // Asked from another thread: trying a mutex this thread holds is not allowed.
    auto free = std::async(std::launch::async, [] {
      if (!openWindowsMu.try_lock()) return false;
      openWindowsMu.unlock();
      return true;
    });
    lockedDuringEnumeration = arrives(free) && !free.get();
  };
  EXPECT_EQ(getDynamicWindowsAppList().size(), 1u);
  EXPECT_TRUE(lockedDuringEnumeration);
}

TEST(FindAppIndex, ComparesIdentifiersExactly) {
  const std::vector<RunningAppItem> list = {{"com.google.Chrome", "A"}, {"com.spotify.client", "B"}, {"com.google.Chrome", "C"}};
  EXPECT_EQ(findAppIndexByBundleID(list, "com.google.Chrome"), 0);
  EXPECT_EQ(findAppIndexByBundleID(list, "com.spotify.client"), 1);
  EXPECT_EQ(findAppIndexByBundleID(list, "com.google.chrome"), -1);
  EXPECT_EQ(findAppIndexByBundleID({}, "com.google.Chrome"), -1);
}

// --- Installed scan ---

// A temporary folder holding one subfolder per environment variable the scan reads.
class InstalledScan : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAll();
    std::string tmpl = (fs::temp_directory_path() / "bramblink-apps-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    for (const auto& [variable, folder] : folders) {
      fs::create_directories(root / folder);
      fakeSystem.environment[variable] = (root / folder).string();
    }
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Creates the file at `relative` (written Windows-style) below the folder of `variable` and
  // returns its path as the scan reports it.
  std::string touch(const std::string& variable, const std::string& relative) {
    fs::path p = variable.empty() ? root : root / folders.at(variable);
    std::string rest = relative;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    p /= rest;
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
    return p.string();
  }
  std::string shortcut(const std::string& variable, const std::string& relative) {
    return touch(variable, R"(Microsoft\Windows\Start Menu\Programs\)" + relative);
  }

  const std::map<std::string, std::string> folders = {{"ProgramFiles", "pf"},  {"ProgramFiles(x86)", "pf86"},
                                                      {"LOCALAPPDATA", "local"}, {"APPDATA", "roaming"},
                                                      {"ProgramData", "pd"}};
  fs::path root;
};

TEST_F(InstalledScan, BuiltInTableTakesTheFirstExistingLocationOfEach) {
  const auto chrome = touch("LOCALAPPDATA", R"(Google\Chrome\Application\chrome.exe)");
  touch("ProgramFiles", R"(Microsoft\Edge\Application\msedge.exe)");
  const auto edge = touch("ProgramFiles(x86)", R"(Microsoft\Edge\Application\msedge.exe)");
  const auto firefox = touch("ProgramFiles(x86)", R"(Mozilla Firefox\firefox.exe)");
  const auto opera = touch("LOCALAPPDATA", R"(Programs\Opera GX\opera.exe)");
  touch("ProgramFiles", R"(Adobe\Adobe Photoshop 2024\Photoshop.exe)");
  const auto photoshop = touch("ProgramFiles", R"(Adobe\Adobe Photoshop 2026\Photoshop.exe)");
  touch("ProgramFiles", R"(Adobe\Legacy\Photoshop.exe)");  // not searched: a usual location exists
  const auto spotify = touch("LOCALAPPDATA", R"(Microsoft\WindowsApps\Spotify.exe)");
  const auto word = touch("ProgramFiles", R"(Microsoft Office\root\Office16\WINWORD.EXE)");

  scanInstalledWindowsApps();
  EXPECT_THAT(describe(installedApps),
              ElementsAre("com.google.Chrome|Google Chrome|", "com.microsoft.Edge|Microsoft Edge|",
                          "org.mozilla.firefox|Firefox|", "com.opera.Browser|Opera|", "com.spotify.client|Spotify|",
                          "com.adobe.Photoshop|Photoshop|", "com.microsoft.Word|Word|"));
  EXPECT_THAT(installedPaths,
              ElementsAre(Pair("com.adobe.Photoshop", photoshop), Pair("com.google.Chrome", chrome),
                          Pair("com.microsoft.Edge", edge), Pair("com.microsoft.Word", word),
                          Pair("com.opera.Browser", opera), Pair("com.spotify.client", spotify),
                          Pair("org.mozilla.firefox", firefox)));
}

TEST_F(InstalledScan, PhotoshopSearchListsOneCopyPerFolderAndStartsTheLast) {
  touch("ProgramFiles", R"(Adobe\Acrobat DC\Acrobat.exe)");
  touch("ProgramFiles", R"(Adobe\Adobe Photoshop CC 2019\Locales\de_DE\Photoshop.exe.mui)");
  touch("ProgramFiles", R"(Adobe\Adobe Photoshop CC 2019\Photoshop.exe)");
  // After the copy in the same folder, so passed over with the rest of that folder.
  touch("ProgramFiles", R"(Adobe\Adobe Photoshop CC 2019\Required\Photoshop.exe)");
  const auto last = touch("ProgramFiles", R"(Adobe\Photoshop Elements\PHOTOSHOP.EXE)");

  scanInstalledWindowsApps();
  EXPECT_THAT(describe(installedApps), ElementsAre("com.adobe.Photoshop|Photoshop|", "com.adobe.Photoshop|Photoshop|"));
  EXPECT_THAT(installedPaths, ElementsAre(Pair("com.adobe.Photoshop", last)));
}

TEST_F(InstalledScan, StartMenuShortcutsInWalkOrderOnceEachWithoutHelpers) {
  touch("ProgramFiles", R"(Google\Chrome\Application\chrome.exe)");
  shortcut("ProgramData", R"(Google Chrome.lnk)");  // already listed by the table
  const auto notepad = shortcut("ProgramData", R"(Accessories\Notepad.lnk)");
  for (const char* helper : {"Uninstall Foo.lnk", "Foo Kaldır.lnk", "Yardım.lnk", "README.LNK"}) shortcut("ProgramData", helper);
  const auto code = shortcut("ProgramData", R"(Visual Studio Code.lnk)");
  shortcut("ProgramData", R"(Zeta.lnk)");
  shortcut("ProgramData", R"(aardvark.lnk)");  // byte order: after every upper-case name
  shortcut("ProgramData", R"(notes.txt)");
  shortcut("ProgramData", R"(Ölçüm Aracı.lnk)");
  shortcut("APPDATA", R"(Visual Studio Code.lnk)");  // the all-users one was found first
  const auto spotify = shortcut("APPDATA", R"(Games\Spotify.LNK)");
  // A link is recorded as an entry, never walked into.
  touch("", R"(elsewhere\Outside.lnk)");
  fs::create_directory_symlink(root / "elsewhere", root / "pd/Microsoft/Windows/Start Menu/Programs/Linked");

  scanInstalledWindowsApps();
  EXPECT_THAT(describe(installedApps),
              ElementsAre("com.google.Chrome|Google Chrome|", "win.app.notepad|Notepad|",
                          "win.app.visual_studio_code|Visual Studio Code|", "win.app.zeta|Zeta|",
                          "win.app.aardvark|aardvark|", "win.app.ölçüm_aracı|Ölçüm Aracı|", "win.app.spotify|Spotify|"));
  EXPECT_EQ(installedPaths.at("win.app.notepad"), notepad);
  EXPECT_EQ(installedPaths.at("win.app.visual_studio_code"), code);
  EXPECT_EQ(installedPaths.at("win.app.spotify"), spotify);
  EXPECT_EQ(installedPaths.size(), 7u);
}

TEST_F(InstalledScan, ShortcutsStopAtThirtySixEntriesInAll) {
  touch("ProgramFiles", R"(Google\Chrome\Application\chrome.exe)");
  for (int i = 0; i < 40; ++i) shortcut("ProgramData", "App " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".lnk");

  scanInstalledWindowsApps();
  ASSERT_EQ(installedApps.size(), 36u);
  EXPECT_EQ(installedApps.back().Name, "App 34");
  EXPECT_EQ(installedPaths.size(), 36u);
  EXPECT_EQ(installedPaths.count("win.app.app_35"), 0u);
}

TEST_F(InstalledScan, NothingFoundGivesTheFallbackList) {
  scanInstalledWindowsApps();
  EXPECT_THAT(describe(installedApps),
              ElementsAre("com.google.Chrome|Google Chrome|", "com.microsoft.Edge|Microsoft Edge|",
                          "com.apple.finder|Dosya Gezgini|"));
  EXPECT_THAT(installedPaths, IsEmpty());
}

// Unset or relative variables would make the locations relative to the working directory; what
// happens to sit there must never be offered or started.
TEST_F(InstalledScan, UnsetOrRelativeVariablesContributeNoLocations) {
  touch("", R"(Google\Chrome\Application\chrome.exe)");
  touch("", R"(relative\Programs\Opera\opera.exe)");
  touch("", R"(Adobe\Old\Photoshop.exe)");
  touch("", R"(Microsoft\Windows\Start Menu\Programs\Tool.lnk)");
  fakeSystem.environment = {{"LOCALAPPDATA", "relative"}};
  const fs::path before = fs::current_path();
  fs::current_path(root);
  scanInstalledWindowsApps();
  fs::current_path(before);

  EXPECT_THAT(describe(installedApps),
              ElementsAre("com.google.Chrome|Google Chrome|", "com.microsoft.Edge|Microsoft Edge|",
                          "com.apple.finder|Dosya Gezgini|"));
  EXPECT_THAT(installedPaths, IsEmpty());
}

}  // namespace
