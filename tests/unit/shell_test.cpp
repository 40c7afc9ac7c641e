// The desktop shell over the fake Windows layer: autostart in the Run key, the clipboard copy,
// the icon loader's fallbacks, the tray record and menu (which Wine cannot show to another
// process), and the texts of the window and the tray.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "fake/fake_desktop.h"
#include "fake/fake_disk.h"
#include "fake/fake_gdi.h"
#include "fake/fake_system.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "commands/screen_size.h"
#include "service/discovery.h"
#include "core/state.h"
#include "shell/autostart.h"
#include "shell/clipboard.h"
#include "shell/control_window.h"
#include "shell/icon.h"
#include "shell/shell_texts.h"
#include "shell/tray.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const HWND controlWindow = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
const HINSTANCE program = reinterpret_cast<HINSTANCE>(uintptr_t{0x140000000});

// The address the tests give the PC.
const std::string ip = "10.0.0.7";

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    setFakeLocalIP(ip);
    resetFakeDesktop();
    resetFakeWindows();
    resetFakeGdi();
    trayIconData = NOTIFYICONDATAW{};
  }
  void TearDown() override {
    // Whatever a test did, every handle it was handed went back.
    EXPECT_EQ(fakeDesktop.openKeys, 0);
    EXPECT_EQ(fakeDesktop.registryMisuses, 0);
    EXPECT_FALSE(fakeDesktop.clipboardOpen);
    EXPECT_EQ(fakeDesktop.liveBlocks, 0);
    EXPECT_EQ(fakeDesktop.lockedBlocks, 0);
    EXPECT_EQ(fakeDesktop.clipboardMisuses, 0);
    EXPECT_EQ(fakeDesktop.liveMenus, 0);
    initSharedState();
    setFakeLocalIP("192.168.1.20");
  }
};

std::string runValue() {
  const auto it = fakeDesktop.runValues.find("Bramblink");
  return it == fakeDesktop.runValues.end() ? "<none>" : fakeRegText(it->second);
}

// --- Autostart ---

// Windows' startup settings (Task Manager's Startup page, Settings > Apps > Startup) keep their
// on/off for each Run value here, as a 12-byte REG_BINARY record.
const std::string approvedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

FakeRegValue approvedRecord(BYTE state, std::size_t bytes = 12) {
  FakeRegValue v{REG_BINARY, std::vector<BYTE>(bytes, 0)};
  if (bytes) v.data[0] = state;
  return v;
}

std::optional<FakeRegValue> approvedValue() { return fakeRegValue(approvedKey, "Bramblink"); }

TEST_F(Shell, SwitchingAutostartOnWritesTheQuotedProgramPathAsAString) {
  EXPECT_FALSE(isAutoStartEnabled());
  setAutoStartEnabled(true);
  const FakeRegValue& v = fakeDesktop.runValues.at("Bramblink");
  EXPECT_EQ(v.type, REG_SZ);
  // Quoted because of the space; the byte count holds the NUL.
  const std::string expected = "\"C:\\Program Files\\Bramblink\\bramblink.exe\"";
  EXPECT_EQ(fakeRegText(v), expected);
  EXPECT_EQ(v.data.size(), (expected.size() + 1) * 2);
  EXPECT_TRUE(isAutoStartEnabled());
  // Reading takes only read access: the Run key, then (once it names this program) Windows'
  // startup settings.
  EXPECT_THAT(fakeDesktop.opens, ElementsAre(KEY_READ, KEY_WRITE, KEY_READ, KEY_READ, KEY_READ));

  setAutoStartEnabled(false);
  EXPECT_EQ(runValue(), "<none>");
  EXPECT_FALSE(isAutoStartEnabled());
  setAutoStartEnabled(false);  // nothing left to delete: no harm
}

// What the button and the tray's check mark show is what Windows will do at log-on: start this
// program file, unless the person switched it off in Windows' startup settings.
TEST_F(Shell, AutostartShowsOnOnlyWhenWindowsWillStartThisProgram) {
  struct Case {
    const char* what;
    FakeRegValue run;
    std::optional<FakeRegValue> approved;
    bool enabled;
  };
  const FakeRegValue ours = fakeRegString("\"C:\\Program Files\\Bramblink\\bramblink.exe\"");
  FakeRegValue oursWithoutNul = ours;
  oursWithoutNul.data.resize(oursWithoutNul.data.size() - 2);
  FakeRegValue oursExpandable = ours;
  oursExpandable.type = REG_EXPAND_SZ;
  FakeRegValue approvedDword = fakeRegDword(3);
  FakeRegValue approvedText = fakeRegString("\x03");
  const Case cases[] = {
      {"our quoted path", ours, std::nullopt, true},
      {"our path without quotes, other case, spaces around",
       fakeRegString("  c:\\PROGRAM FILES\\bramblink\\BRAMBLINK.EXE "), std::nullopt, true},
      {"our path stored without its NUL", oursWithoutNul, std::nullopt, true},
      {"our path as an expandable string", oursExpandable, std::nullopt, true},
      {"another copy's path", fakeRegString("\"D:\\Old\\bramblink.exe\""), std::nullopt, false},
      {"a longer path that begins with ours", fakeRegString("\"C:\\Program Files\\Bramblink\\bramblink.exe.old\""),
       std::nullopt, false},
      {"an unclosed quotation mark", fakeRegString("\"C:\\Program Files\\Bramblink\\bramblink.exe"), std::nullopt,
       false},
      {"a DWORD", {REG_DWORD, {1, 0, 0, 0}}, std::nullopt, false},
      {"binary data", {REG_BINARY, {0xFF}}, std::nullopt, false},
      {"no data at all", {REG_SZ, {}}, std::nullopt, false},
      // Windows' startup settings: 2 and 6 on, 3 and 7 off; anything else is no record of theirs.
      {"on in Windows' settings (2)", ours, approvedRecord(2), true},
      {"on in Windows' settings (6)", ours, approvedRecord(6), true},
      {"off in Windows' settings (3)", ours, approvedRecord(3), false},
      {"off in Windows' settings (7)", ours, approvedRecord(7), false},
      {"an unknown first byte", ours, approvedRecord(1), true},
      {"a record too short", ours, approvedRecord(3, 8), true},
      {"a record too long", ours, approvedRecord(3, 13), true},
      {"an empty record", ours, approvedRecord(3, 0), true},
      {"a DWORD record", ours, approvedDword, true},
      {"a string record", ours, approvedText, true},
  };
  for (const Case& c : cases) {
    fakeDesktop.runValues["Bramblink"] = c.run;
    fakeDesktop.regKeys.erase(approvedKey);
    if (c.approved) setFakeRegValue(approvedKey, "Bramblink", *c.approved);
    EXPECT_EQ(isAutoStartEnabled(), c.enabled) << c.what;
  }
  // Another program's value under the same key is not ours.
  fakeDesktop.runValues.clear();
  fakeDesktop.runValues["OtherApp"] = fakeRegString("x.exe");
  EXPECT_FALSE(isAutoStartEnabled());
  // Nor is an "off" for another program.
  fakeDesktop.runValues["Bramblink"] = ours;
  fakeDesktop.regKeys.erase(approvedKey);
  setFakeRegValue(approvedKey, "OtherApp", approvedRecord(3));
  EXPECT_TRUE(isAutoStartEnabled());
}

TEST_F(Shell, SwitchingOnClearsWindowsOffAndSwitchingOffLeavesWindowsSettingAlone) {
  // Switched off on Task Manager's Startup page: the Run value is ours, Windows will not run it.
  setAutoStartEnabled(true);
  setFakeRegValue(approvedKey, "Bramblink", approvedRecord(3));
  ASSERT_FALSE(isAutoStartEnabled());
  setAutoStartEnabled(!isAutoStartEnabled());  // the button
  EXPECT_FALSE(approvedValue().has_value()) << "the off record is cleared";
  EXPECT_EQ(runValue(), "\"C:\\Program Files\\Bramblink\\bramblink.exe\"");
  EXPECT_TRUE(isAutoStartEnabled());

  // A record that says on, or that is not Windows' record at all, is not ours to remove.
  for (const FakeRegValue& kept : {approvedRecord(2), approvedRecord(3, 8), fakeRegDword(3)}) {
    setFakeRegValue(approvedKey, "Bramblink", kept);
    setAutoStartEnabled(true);
    ASSERT_TRUE(approvedValue().has_value());
    EXPECT_EQ(approvedValue()->data, kept.data);
  }

  // Off here deletes the Run value only.
  setFakeRegValue(approvedKey, "Bramblink", approvedRecord(7));
  setAutoStartEnabled(false);
  EXPECT_EQ(runValue(), "<none>");
  ASSERT_TRUE(approvedValue().has_value());
  EXPECT_EQ(approvedValue()->data, approvedRecord(7).data);

  // A Run value that cannot be written leaves Windows' "off" as it is, so nothing claims on.
  fakeDesktop.modulePathFails = true;
  setFakeRegValue(approvedKey, "Bramblink", approvedRecord(3));
  setAutoStartEnabled(true);
  EXPECT_EQ(approvedValue()->data, approvedRecord(3).data);
}

TEST_F(Shell, AutostartLeavesTheRegistryAsItWasWhenTheKeyOrThePathIsMissing) {
  // The Run key is never created.
  fakeDesktop.runKeyExists = false;
  setAutoStartEnabled(true);
  EXPECT_FALSE(isAutoStartEnabled());
  EXPECT_TRUE(fakeDesktop.runValues.empty());

  // No program path: nothing is written, the key is still closed.
  fakeDesktop.runKeyExists = true;
  fakeDesktop.modulePathFails = true;
  setAutoStartEnabled(true);
  EXPECT_EQ(runValue(), "<none>");
}

TEST_F(Shell, AutostartWritesAPathLongerThanMaxPathWholeAndNeverACutOne) {
  // 300 units: the first 260-unit buffer is too small; the path is asked for again, larger.
  const std::string dir = "C:\\" + std::string(280, 'd');
  fakeDesktop.modulePath = utf16FromUtf8(dir + "\\bramblink.exe");
  setAutoStartEnabled(true);
  EXPECT_EQ(runValue(), "\"" + dir + "\\bramblink.exe\"");
  EXPECT_THAT(fakeDesktop.modulePathBufferSizes, ElementsAre(260, 520));

  // Longer than any Windows path: nothing is written rather than a cut path.
  fakeDesktop.runValues.clear();
  fakeDesktop.modulePathBufferSizes.clear();
  fakeDesktop.modulePath = Utf16String(40000, u'x');
  setAutoStartEnabled(true);
  EXPECT_EQ(runValue(), "<none>");
  EXPECT_EQ(fakeDesktop.modulePathBufferSizes.back(), 32768u);
}

// Start-up switches autostart on, but a value naming another copy is that copy's, and an "off" in
// Windows' startup settings was the person's choice there: both stay, the "off" with a log line.
TEST_F(Shell, StartUpWritesAMissingRunValueAndLeavesWindowsOffAsItIs) {
  resetFakeDisk();
  resetFakeSystem();
  fakeSystem.environment["LOCALAPPDATA"] = "C:\\Local";
  fakeDiskAddFolder("C:\\Local");
  startLog();
  const std::string ours = "\"C:\\Program Files\\Bramblink\\bramblink.exe\"";
  struct Case {
    const char* what;
    std::optional<FakeRegValue> run;
    std::optional<FakeRegValue> approved;
    std::string runAfter;
    bool enabled;
    bool logged;
  };
  const Case cases[] = {
      {"nothing yet", std::nullopt, std::nullopt, ours, true, false},
      {"an empty value", FakeRegValue{REG_SZ, {}}, std::nullopt, ours, true, false},
      {"another copy", fakeRegString("\"D:\\Old\\bramblink.exe\""), std::nullopt, "\"D:\\Old\\bramblink.exe\"", false,
       false},
      {"off in Windows' settings", fakeRegString(ours), approvedRecord(3), ours, false, true},
      {"switched off here, and off in Windows' settings", std::nullopt, approvedRecord(7), ours, false, true},
      {"a record that is not Windows'", std::nullopt, approvedRecord(3, 4), ours, true, false},
  };
  for (const Case& c : cases) {
    fakeDesktop.runValues.clear();
    if (c.run) fakeDesktop.runValues["Bramblink"] = *c.run;
    fakeDesktop.regKeys.erase(approvedKey);
    if (c.approved) setFakeRegValue(approvedKey, "Bramblink", *c.approved);
    flushLog();
    fakeDiskSetFile("C:\\Local\\Bramblink\\bramblink.log", "");
    registerAutoStartAtStartUp();
    EXPECT_EQ(runValue(), c.runAfter) << c.what;
    EXPECT_EQ(isAutoStartEnabled(), c.enabled) << c.what;
    if (c.approved) EXPECT_EQ(approvedValue()->data, c.approved->data) << c.what << ": Windows' record stays";
    flushLog();
    const std::string log = fakeDiskFile("C:\\Local\\Bramblink\\bramblink.log");
    EXPECT_EQ(log.find("autostart is switched off in Windows' startup settings: left as it is") != std::string::npos,
              c.logged)
        << c.what << ": " << log;
  }
}

// --- Clipboard ---

TEST_F(Shell, CopyPutsExactlyTheTextOnTheClipboardForTheControlWindow) {
  hwndMain = controlWindow;
  fakeDesktop.clipboardText = u"old";
  copyTextToClipboard("192.168.1.23");
  ASSERT_TRUE(fakeDesktop.clipboardText);
  EXPECT_EQ(*fakeDesktop.clipboardText, u"192.168.1.23");  // no line break, NUL-terminated
  EXPECT_EQ(fakeDesktop.clipboardFormat, CF_UNICODETEXT);
  EXPECT_EQ(fakeDesktop.clipboardOwner, controlWindow);

  copyTextToClipboard("İp ✓ 𝄞");  // beyond ASCII and the basic plane
  EXPECT_EQ(*fakeDesktop.clipboardText, u"İp ✓ 𝄞");
}

TEST_F(Shell, ClipboardHeldByAnotherProgramIsLeftUntouched) {
  fakeDesktop.clipboardText = u"theirs";
  fakeDesktop.clipboardHeldByOther = true;
  copyTextToClipboard("10.0.0.5");
  EXPECT_EQ(*fakeDesktop.clipboardText, u"theirs");
  EXPECT_EQ(fakeDesktop.liveBlocks, 0);
}

TEST_F(Shell, AFailedCopyLeavesTheClipboardEmptyClosedAndNoBlockBehind) {
  for (bool FakeDesktop::*failure : {&FakeDesktop::allocFails, &FakeDesktop::lockFails, &FakeDesktop::setDataFails}) {
    resetFakeDesktop();
    fakeDesktop.clipboardText = u"old";
    fakeDesktop.*failure = true;
    copyTextToClipboard("10.0.0.5");
    EXPECT_FALSE(fakeDesktop.clipboardText);
    EXPECT_FALSE(fakeDesktop.clipboardOpen);
    EXPECT_EQ(fakeDesktop.liveBlocks, 0);  // a refused block is freed, not leaked
  }
}

// --- Icons ---

TEST_F(Shell, IconLoaderTakesTheGroupImageOfTheAskedSize) {
  EXPECT_EQ(loadEmbeddedIconHandle(program, 16), fakeImageIcon(2, 16));
  EXPECT_EQ(loadEmbeddedIconHandle(program, 32), fakeImageIcon(2, 32));
  EXPECT_THAT(fakeDesktop.iconCalls, ElementsAre("LoadImageW 2 16", "LoadImageW 2 32"));
}

TEST_F(Shell, IconLoaderFallsBackStepByStepToTheSystemIcon) {
  struct Case {
    const char* what;
    std::set<std::pair<int, int>> images;
    std::set<int> icons;
    bool fileLarge, fileSmall;
    int size;
    HICON expected;
  };
  const Case cases[] = {
      {"group at standard size", {}, {2}, false, false, 16, fakeResourceIcon(2)},
      {"id 1 before 3 and 101", {{1, 16}, {101, 16}}, {3}, false, false, 16, fakeImageIcon(1, 16)},
      {"only id 101", {}, {101}, false, false, 32, fakeResourceIcon(101)},
      {"file, small size", {}, {}, true, true, 16, fakeFileIcon(false)},
      {"file, 20 is still small", {}, {}, true, true, 20, fakeFileIcon(false)},
      {"file, large size", {}, {}, true, true, 32, fakeFileIcon(true)},
      {"file without a small icon", {}, {}, true, false, 16, fakeFileIcon(true)},
      {"file without a large icon", {}, {}, false, true, 32, fakeFileIcon(false)},
      {"nothing anywhere", {}, {}, false, false, 16, fakeSystemApplicationIcon()},
  };
  for (const Case& c : cases) {
    resetFakeDesktop();
    fakeDesktop.imageResources = c.images;
    fakeDesktop.iconResources = c.icons;
    fakeDesktop.fileHasLargeIcon = c.fileLarge;
    fakeDesktop.fileHasSmallIcon = c.fileSmall;
    EXPECT_EQ(loadEmbeddedIconHandle(program, c.size), c.expected) << c.what;
    // Of the extracted pair only the returned one is still alive.
    const bool fromFile = c.expected == fakeFileIcon(true) || c.expected == fakeFileIcon(false);
    EXPECT_EQ(fakeDesktop.liveIcons, fromFile ? 1 : 0) << c.what;
  }
  // The resource ids are tried in order 2, 1, 3, 101, each by size and then at standard size.
  resetFakeDesktop();
  fakeDesktop.imageResources.clear();
  fakeDesktop.iconResources.clear();
  fakeDesktop.modulePathFails = true;  // no file to extract from either
  EXPECT_EQ(loadEmbeddedIconHandle(program, 16), fakeSystemApplicationIcon());
  EXPECT_THAT(fakeDesktop.iconCalls,
              ElementsAre("LoadImageW 2 16", "LoadIconW 2", "LoadImageW 1 16", "LoadIconW 1", "LoadImageW 3 16",
                          "LoadIconW 3", "LoadImageW 101 16", "LoadIconW 101", "LoadIconW system 32512"));
}

// --- Tray ---

TEST_F(Shell, TrayIconIsAddedOnceWithItsBalloonTipAndCallback) {
  hwndMain = controlWindow;
  hSmallIcon = fakeImageIcon(2, 16);
  addTrayIcon();
  ASSERT_EQ(fakeDesktop.notifyCalls.size(), 1u);
  const auto& [msg, rec] = fakeDesktop.notifyCalls[0];
  EXPECT_EQ(msg, NIM_ADD);
  EXPECT_EQ(rec.cbSize, 952u);
  EXPECT_EQ(rec.hWnd, controlWindow);
  EXPECT_EQ(rec.uID, 1u);
  EXPECT_EQ(rec.uFlags, 0x17u);  // message, icon, tip, balloon
  EXPECT_EQ(rec.uCallbackMessage, 0x401u);
  EXPECT_EQ(rec.hIcon, fakeImageIcon(2, 16));
  EXPECT_EQ(utf8FromUtf16(rec.szTip, 128), "Bramblink • Aktif (" + ip + ")");
  EXPECT_EQ(utf8FromUtf16(rec.szInfo, 256), "Kontrol paneli ve sistem tepsisi aktif. IP: " + ip);
  EXPECT_EQ(utf8FromUtf16(rec.szInfoTitle, 64), "Bramblink Aktif");
  EXPECT_EQ(rec.dwState, 0u);
  EXPECT_EQ(rec.dwStateMask, 0u);
  EXPECT_EQ(rec.uVersion, 0u);
  EXPECT_EQ(rec.dwInfoFlags, 0u);
}

TEST_F(Shell, TipUpdatesNeverBringTheBalloonBackAndQuitRemovesTheIcon) {
  // Before the icon has a window there is nothing to update.
  updateTrayTip("Bramblink • Telefon Bağlı (1.2.3.4)");
  EXPECT_TRUE(fakeDesktop.notifyCalls.empty());

  hwndMain = controlWindow;
  addTrayIcon();
  updateTrayTip("Bramblink • Telefon Bağlı (1.2.3.4)");
  updateTrayTip(std::string(200, 'x'));
  removeTrayIcon();
  ASSERT_EQ(fakeDesktop.notifyCalls.size(), 4u);
  const auto& first = fakeDesktop.notifyCalls[1];
  EXPECT_EQ(first.first, NIM_MODIFY);
  EXPECT_EQ(first.second.uFlags, 6u);  // icon and tip only
  EXPECT_EQ(utf8FromUtf16(first.second.szTip, 128), "Bramblink • Telefon Bağlı (1.2.3.4)");
  // A long tip is cut to 127 units and keeps its NUL.
  const auto& cut = fakeDesktop.notifyCalls[2].second;
  EXPECT_EQ(utf8FromUtf16(cut.szTip, 128), std::string(127, 'x'));
  EXPECT_EQ(cut.szTip[127], 0);
  EXPECT_EQ(fakeDesktop.notifyCalls[3].first, NIM_DELETE);
  EXPECT_EQ(fakeDesktop.notifyCalls[3].second.uID, 1u);
}

TEST_F(Shell, TrayMenuShowsTheCommandsOfTheMomentAtTheMouseAndIsDestroyed) {
  fakeDesktop.runValues["Bramblink"] = fakeRegString("\"C:\\Program Files\\Bramblink\\bramblink.exe\"");
  fakeGdi.cursorPos = {640, 1050};
  showTrayContextMenu(controlWindow);
  const std::vector<FakeMenuItem> expected = {
      {MF_GRAYED, 1001, "Bramblink • Telefon Aranıyor (IP: " + ip + ")"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, 1006, "IP Adresini Kopyala (" + ip + ")"},
      {MF_STRING, 1004, "Bramblink Kontrol Panelini Aç"},
      {MF_STRING, 1005, "Bağlantıyı Kes / Duraklat (Mac'e Geç)"},
      {MF_SEPARATOR, 0, ""},
      {MF_CHECKED, 1002, "Windows Başlangıcında Otomatik Çalıştır"},
      {MF_STRING, 1007, "Yeni Telefonlara Sor"},
      {MF_STRING, 1008, "Tanınan Telefonları Unut"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, 1009, "Günlüğü Aç"},
      {MF_STRING, 1010, "Bağlantıyı Denetle"},
      {MF_STRING, 1003, "Çıkış (Bramblink Kapat)"},
  };
  auto describe = [](const std::vector<FakeMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(std::to_string(i.flags) + " " + std::to_string(i.id) + " " + i.text);
    return out;
  };
  EXPECT_THAT(describe(fakeDesktop.menuItems), ElementsAreArray(describe(expected)));
  // In front first, also while hidden, and a message after it, so that a click elsewhere closes the
  // menu.
  EXPECT_THAT(fakeDesktop.menuCalls, ElementsAre("CreatePopupMenu", "SetForegroundWindow",
                                                 "TrackPopupMenu", "PostMessageW", "DestroyMenu"));
  EXPECT_EQ(fakeWindows.foreground, controlWindow);
  ASSERT_EQ(fakeDesktop.tracks.size(), 1u);
  const auto& t = fakeDesktop.tracks[0];
  EXPECT_EQ(t.flags, 0x22u);  // bottom-align, left-align, right button
  EXPECT_EQ(t.x, 640);
  EXPECT_EQ(t.y, 1050);
  EXPECT_EQ(t.owner, controlWindow);
  EXPECT_FALSE(t.rectGiven);
  EXPECT_EQ(t.itemsAtTrack, 13);

  // Paused, autostart off, new phones asked about: the next menu says so.
  {
    std::lock_guard lock(clientsMu);
    servicePaused = true;
  }
  fakeDesktop.runValues.clear();
  setFakeRegValue("Software\\Bramblink", "AskNewPhones", fakeRegDword(1));
  showTrayContextMenu(controlWindow);
  EXPECT_EQ(fakeDesktop.menuItems[0].text, "Bramblink • Duraklatıldı (IP: " + ip + ")");
  EXPECT_EQ(fakeDesktop.menuItems[4].text, "Bağlantıyı Başlat (Aktif Et)");
  EXPECT_EQ(fakeDesktop.menuItems[6].flags, MF_STRING);
  EXPECT_EQ(fakeDesktop.menuItems[7].flags, MF_CHECKED);
}

// Windows may refuse the control window the foreground, and its queue may refuse the message that
// closes the menu after a click elsewhere: the menu is shown all the same (one that a click
// elsewhere may leave open beats none), owned by the control window, and destroyed afterwards.
TEST_F(Shell, RefusedForegroundOrPostStillShowsTheMenu) {
  const HWND other = addFakeWindow("Notes", "Notepad", "C:\\Windows\\notepad.exe");
  for (const bool postsFail : {false, true}) {
    SCOPED_TRACE(postsFail ? "the post fails" : "the post is taken");
    resetFakeDesktop();
    fakeWindows.foreground = other;
    fakeWindows.refusesForeground = true;
    setFakePostsFail(postsFail);
    showTrayContextMenu(controlWindow);
    EXPECT_THAT(fakeDesktop.menuCalls, ElementsAre("CreatePopupMenu", "SetForegroundWindow", "TrackPopupMenu",
                                                   "PostMessageW", "DestroyMenu"));
    ASSERT_EQ(fakeDesktop.tracks.size(), 1u);
    EXPECT_EQ(fakeDesktop.tracks[0].owner, controlWindow);
    EXPECT_EQ(fakeDesktop.tracks[0].itemsAtTrack, 13) << "every item, the separators too";
    EXPECT_EQ(fakePostedMessages().size(), postsFail ? 0u : 1u);
  }
}

TEST_F(Shell, AMenuThatCannotBeCreatedMakesTheClickDoNothing) {
  fakeDesktop.createMenuFails = true;
  showTrayContextMenu(controlWindow);
  EXPECT_THAT(fakeDesktop.menuCalls, ElementsAre("CreatePopupMenu"));
  EXPECT_TRUE(fakeDesktop.tracks.empty());
}

// --- Texts and placement ---

TEST(ShellTexts, StatusAndTipFollowPauseAndPhoneCount) {
  struct Case {
    bool paused;
    int64_t phones;
    const char* status;
    const char* tip;
    const char* menuStatus;
  };
  const Case cases[] = {
      {false, 0, "Durum:  [ ARANIYOR ]  Telefon Bekleniyor (Wi-Fi / USB)…", "Bramblink • Telefon Aranıyor (10.0.0.7)",
       "Bramblink • Telefon Aranıyor (IP: 10.0.0.7)"},
      {false, 1, "Durum:  [ BAĞLI - AKTİF ]  Telefon Bağlı (1 Cihaz)", "Bramblink • Telefon Bağlı (10.0.0.7)",
       "Bramblink • Telefon Bağlı (IP: 10.0.0.7)"},
      {false, 2, "Durum:  [ BAĞLI - AKTİF ]  Telefon Bağlı (2 Cihaz)", "Bramblink • Telefon Bağlı (10.0.0.7)",
       "Bramblink • Telefon Bağlı (IP: 10.0.0.7)"},
      // Paused wins, whatever the count says.
      {true, 0, "Durum:  [ PASİF ]  Bağlantı Duraklatıldı (Diğer Cihaz Kullanımda)",
       "Bramblink • Duraklatıldı (10.0.0.7)", "Bramblink • Duraklatıldı (IP: 10.0.0.7)"},
      {true, 3, "Durum:  [ PASİF ]  Bağlantı Duraklatıldı (Diğer Cihaz Kullanımda)",
       "Bramblink • Duraklatıldı (10.0.0.7)", "Bramblink • Duraklatıldı (IP: 10.0.0.7)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusLabelText(c.paused, c.phones), c.status);
    EXPECT_EQ(trayTipText(c.paused, c.phones, "10.0.0.7"), c.tip);
    EXPECT_EQ(trayMenuItems(c.paused, c.phones, "10.0.0.7", true, false)[0].text, c.menuStatus);
  }
  EXPECT_EQ(toggleButtonText(true), "Bağlantıyı Başlat (Aktif Et)");
  EXPECT_EQ(toggleButtonText(false), "Bağlantıyı Kes / Duraklat (Mac'e Geç)");
  EXPECT_EQ(autostartButtonText(true), "Windows Başlangıcında Otomatik Çalıştır: AÇIK");
  EXPECT_EQ(autostartButtonText(false), "Windows Başlangıcında Otomatik Çalıştır: KAPALI");
  EXPECT_EQ(ipLabelText("10.0.0.7"), "Kablosuz Bağlantı (Wi-Fi IP):   10.0.0.7   (Port: 8765)");
  EXPECT_EQ(appLabelText("Google Chrome", "YouTube", 7, 100, 144),
            "Aktif: Google Chrome (YouTube)  •  CPU: 7%  RAM: 100%  144 FPS");
}

TEST(ShellTexts, WindowSitsAboveTheBottomRightCornerButNeverOffScreen) {
  struct Case {
    int cx, cy, x, y;
  };
  const Case cases[] = {
      {1920, 1080, 1454, 663},
      {400, 300, 100, 100},  // a small screen gets 100, not a negative position
      {505, 456, 100, 100},  // 39 is below 40
      {506, 457, 40, 40},
  };
  for (const Case& c : cases) {
    const WindowOrigin at = controlWindowOrigin(c.cx, c.cy);
    EXPECT_EQ(at.x, c.x) << c.cx;
    EXPECT_EQ(at.y, c.y) << c.cy;
  }
}

// The control window's timer turns once a second (the texts, the tray tip and a refused icon follow
// the service that often); at its turns the desk's monitors are listed again every 5 s on the
// tick, for a display change whose message was missed.
TEST_F(Shell, TheWindowsTimerTurnsOnceASecondAndListsTheMonitorsEveryFiveSeconds) {
  hwndMain = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
  startControlWindowTimer();
  EXPECT_EQ(fakeDesktop.timers, (std::map<UINT_PTR, UINT>{{1, 1000}}));
  hwndMain = nullptr;

  const uint64_t start = 1'000'000'000;
  setFakeMonitors({{0, 0, 1920, 1080}});
  fakeDiskSetTick(start);
  refreshDeskMonitorsWhenDue();
  const struct {
    uint64_t after;   // ms since the first turn
    int newWidth;     // the desk's only monitor becomes this wide just before the turn
    int seenWidth;    // what the pointer commands then clamp to
  } turns[] = {{4'999, 2560, 1920}, {5'000, 2560, 2560}, {9'999, 1280, 2560}, {10'000, 1280, 1280}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.after);
    setFakeMonitors({{0, 0, t.newWidth, 1080}});
    fakeDiskSetTick(start + t.after);
    refreshDeskMonitorsWhenDue();
    const Desk desk = deskMonitors();
    ASSERT_EQ(desk.count, 1);
    EXPECT_EQ(desk.monitors[0].right, t.seenWidth);
  }
}

}  // namespace
