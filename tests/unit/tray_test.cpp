// The tray icon after the menu and after a restart of the Windows shell, over the fake: the menu
// is followed by a message to its window, and the icon comes back with its current tip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/state.h"
#include "fake/fake_desktop.h"
#include "fake/fake_gdi.h"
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
  }
  void TearDown() override { initSharedState(); }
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
