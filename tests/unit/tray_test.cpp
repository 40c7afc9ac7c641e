// The tray icon after the menu, at a log-on whose taskbar comes late and after a restart of the
// Windows shell, over the fake: the menu is followed by a message to its window, a refused icon is
// offered again and logged once, and the icon comes back with its current tip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "fake/fake_desktop.h"
#include "fake/fake_disk.h"
#include "fake/fake_gdi.h"
#include "fake/fake_system.h"
#include "shell/control_window.h"
#include "shell/tray.h"

namespace {

const HWND controlWindow = reinterpret_cast<HWND>(uintptr_t{0xC0DE});

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeDesktop();
    resetFakeGdi();
    resetFakeDisk();
    resetFakeSystem();
    fakeSystem.environment["LOCALAPPDATA"] = "C:\\Local";
    fakeDiskAddFolder("C:\\Local");
    startLog();
    flushLog();
    fakeDiskSetFile(logPath, "");
  }
  void TearDown() override {
    flushLog();
    initSharedState();
    trayIconData = NOTIFYICONDATAW{};
  }

  static constexpr const char* logPath = "C:\\Local\\Bramblink\\bramblink.log";

  // The log's lines without their time stamps.
  static std::vector<std::string> logged() {
    flushLog();
    std::vector<std::string> out;
    const std::string text = fakeDiskFile(logPath);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      out.push_back(text.substr(at + 25, end - at - 25));  // "2026-12-15 19:40:02.123  "
      at = end + 2;
    }
    return out;
  }

  // The messages sent to the notification area from call `from` on.
  static std::vector<DWORD> messagesFrom(std::size_t from) {
    std::vector<DWORD> out;
    for (std::size_t i = from; i < fakeDesktop.notifyCalls.size(); ++i) out.push_back(fakeDesktop.notifyCalls[i].first);
    return out;
  }
};

// Without a message after the menu, Windows keeps a tray menu that lost the focus until the next
// click; the empty message posted to the owner once the menu returned is the known cure.
TEST_F(Tray, TheMenuIsFollowedByAnEmptyMessageToItsWindow) {
  showTrayContextMenu(controlWindow);
  ASSERT_EQ(fakeDesktop.posted.size(), 1u);
  const auto& p = fakeDesktop.posted[0];
  EXPECT_EQ(p.hwnd, controlWindow);
  EXPECT_EQ(p.msg, WM_NULL);
  EXPECT_EQ(p.wParam, 0u);
  EXPECT_EQ(p.lParam, 0);
  EXPECT_THAT(fakeDesktop.menuCalls, ::testing::ElementsAre("CreatePopupMenu", "SetForegroundWindow",
                                                            "TrackPopupMenu", "PostMessageW", "DestroyMenu"));
}

TEST_F(Tray, AfterAShellRestartTheIconIsAddedAgainWithItsCurrentTipAndNoBalloon) {
  readdTrayIcon();  // before the icon exists there is nothing to bring back
  EXPECT_TRUE(fakeDesktop.notifyCalls.empty());

  hwndMain = controlWindow;
  hSmallIcon = fakeImageIcon(2, 16);
  addTrayIcon();
  updateTrayTip("Bramblink • Telefon Bağlı (10.77.0.1)");
  restartFakeTaskbar();
  readdTrayIcon();
  ASSERT_EQ(fakeDesktop.notifyCalls.size(), 3u);
  const auto& [msg, rec] = fakeDesktop.notifyCalls[2];
  EXPECT_EQ(msg, NIM_ADD);
  EXPECT_EQ(rec.cbSize, 952u);
  EXPECT_EQ(rec.hWnd, controlWindow);
  EXPECT_EQ(rec.uID, 1u);
  EXPECT_EQ(rec.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP) << "no balloon again";
  EXPECT_EQ(rec.uCallbackMessage, WM_TRAYICON);
  EXPECT_EQ(rec.hIcon, fakeImageIcon(2, 16));
  EXPECT_EQ(utf8FromUtf16(rec.szTip, 128), "Bramblink • Telefon Bağlı (10.77.0.1)");

  // The refresh goes on modifying the re-added icon.
  updateTrayTip("Bramblink • Telefon Aranıyor (10.77.0.1)");
  EXPECT_EQ(fakeDesktop.notifyCalls.back().first, NIM_MODIFY);
  EXPECT_EQ(fakeDesktop.notifyCalls.back().second.uFlags, NIF_ICON | NIF_TIP);
  EXPECT_EQ(fakeDesktop.trayIcons.size(), 1u);
  EXPECT_TRUE(logged().empty()) << "an icon never missing writes nothing";
}

// At log-on the program may start before Explorer's taskbar: the icon is offered again every 2 s
// for a minute after the refusal (the once-a-second timer's turns), then only the taskbar's
// broadcast brings it, with the start-up balloon that nobody saw yet and the tip of the moment.
TEST_F(Tray, ARefusedIconIsOfferedEveryTwoSecondsForAMinuteThenComesWithTheTaskbar) {
  hwndMain = controlWindow;
  fakeDesktop.taskbarMissingForAdds = 1000;
  fakeDiskSetTick(10'000);
  addTrayIcon();
  updateTrayTip("Bramblink • Telefon Bağlı (10.77.0.1)");  // kept, nobody to tell
  std::vector<uint64_t> offers;
  for (uint64_t t = 10'000; t <= 10'000 + 90'000; t += 1000) {
    fakeDiskSetTick(t);
    const std::size_t before = fakeDesktop.notifyCalls.size();
    retryTrayIcon();
    if (fakeDesktop.notifyCalls.size() > before) offers.push_back(t - 10'000);
  }
  std::vector<uint64_t> expected;
  for (uint64_t t = 2000; t <= 60'000; t += 2000) expected.push_back(t);
  EXPECT_EQ(offers, expected);
  EXPECT_EQ(fakeDesktop.notifyCalls.size(), 2 * (1 + expected.size())) << "each offer: an add, then a modify";
  EXPECT_TRUE(fakeDesktop.trayIcons.empty());
  EXPECT_EQ(logged(), std::vector<std::string>{"tray icon cannot be added yet: tried again every 2 s for 60 s, then "
                                               "when the taskbar starts"});

  // Explorer is up at last and announces its taskbar.
  fakeDesktop.taskbarMissingForAdds = 0;
  const std::size_t before = fakeDesktop.notifyCalls.size();
  readdTrayIcon();
  ASSERT_EQ(messagesFrom(before), std::vector<DWORD>{NIM_ADD});
  const NOTIFYICONDATAW& rec = fakeDesktop.notifyCalls.back().second;
  EXPECT_EQ(rec.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO) << "the balloon nobody saw";
  EXPECT_EQ(utf8FromUtf16(rec.szInfoTitle, 64), "Bramblink Aktif");
  EXPECT_EQ(utf8FromUtf16(rec.szTip, 128), "Bramblink • Telefon Bağlı (10.77.0.1)");
  EXPECT_EQ(fakeDesktop.trayIcons.size(), 1u);
  EXPECT_EQ(logged().back(), "tray icon added");
  EXPECT_EQ(logged().size(), 2u);
}

// The taskbar that takes a retry still broadcasts that it was created: the icon is there, which a
// second add would not change (Windows refuses it), so nothing counts as lost. A busy Explorer may
// also refuse an add it carried out: the modify that follows finds the icon.
TEST_F(Tray, AnIconTakenByARetryStaysShownThroughTheTaskbarsBroadcast) {
  hwndMain = controlWindow;
  fakeDesktop.taskbarMissingForAdds = 2;
  fakeDiskSetTick(1000);
  addTrayIcon();
  for (uint64_t t : {2000, 3000, 4000, 5000, 6000, 7000, 8000}) {
    fakeDiskSetTick(t);
    retryTrayIcon();
  }
  // Refused at start and at 2 s (each an add and a modify), taken at 4 s; nothing after.
  EXPECT_EQ(messagesFrom(0), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD}));
  EXPECT_EQ(fakeDesktop.notifyCalls.back().second.uFlags, 0x17u) << "with its balloon, this once";

  const std::size_t before = fakeDesktop.notifyCalls.size();
  readdTrayIcon();
  EXPECT_EQ(messagesFrom(before), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY}));
  EXPECT_EQ(fakeDesktop.notifyCalls.back().second.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP) << "no second balloon";
  updateTrayTip("Bramblink • Telefon Bağlı (10.77.0.1)");
  EXPECT_EQ(fakeDesktop.notifyCalls.back().first, NIM_MODIFY);
  EXPECT_EQ(fakeDesktop.trayIcons.size(), 1u);
  EXPECT_EQ(logged(), (std::vector<std::string>{"tray icon cannot be added yet: tried again every 2 s for 60 s, "
                                                "then when the taskbar starts",
                                                "tray icon added"}));
}

// The refresh runs every second; the shell hears of the tip only when it changed.
TEST_F(Tray, AnUnchangedTipIsNotSentAgain) {
  hwndMain = controlWindow;
  addTrayIcon();
  const std::string tips[] = {"Bramblink • Telefon Aranıyor (10.77.0.1)", "Bramblink • Telefon Aranıyor (10.77.0.1)",
                              "Bramblink • Telefon Bağlı (10.77.0.1)", "Bramblink • Telefon Bağlı (10.77.0.1)",
                              "Bramblink • Telefon Aranıyor (10.77.0.1)"};
  for (const auto& tip : tips) updateTrayTip(tip);
  ASSERT_EQ(fakeDesktop.notifyCalls.size(), 4u) << "the icon, then three changes";
  EXPECT_EQ(utf8FromUtf16(fakeDesktop.notifyCalls[2].second.szTip, 128), "Bramblink • Telefon Bağlı (10.77.0.1)");
}

}  // namespace
