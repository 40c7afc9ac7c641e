#include "shell/tray.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/clocks.h"
#include "core/log.h"
#include "core/state.h"
#include "shell/autostart.h"
#include "shell/control_window.h"
#include "shell/icon.h"
#include "shell/known_phones.h"
#include "shell/shell_texts.h"
#include "core/utf8.h"
#include "core/local_networks.h"
#include "win/system.h"

namespace {

// UI thread only, set afresh by addTrayIcon.
bool trayIconShown = false;        // the notification area holds the icon
bool trayStartBalloonDue = false;  // the start-up balloon has not been shown yet
bool trayMissingLogged = false;    // this stretch without the icon has its log line
uint64_t trayRetryUntil = 0;       // offers go on until this tick; 0: none planned
uint64_t nextTrayOffer = 0;

// Hands the record to the notification area and says whether it now holds the icon. The icon may
// be there already although an earlier add failed: Windows reports a timeout when a busy Explorer
// answers late, yet may have added it, and a taskbar that took a retry still announces that it was
// created. Adding it twice fails, so a refused add is followed by a modify, which only an icon that
// is there accepts.
bool offerTrayIcon() {
  trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | (trayStartBalloonDue ? NIF_INFO : 0);
  const bool shown = win::Shell_NotifyIconW(NIM_ADD, &trayIconData) || win::Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
  trayIconShown = shown;
  if (shown) {
    trayStartBalloonDue = false;  // the person has seen it (or will, now)
    trayRetryUntil = 0;
    if (std::exchange(trayMissingLogged, false)) logTrayIconAdded();
  } else if (!std::exchange(trayMissingLogged, true)) {
    logTrayIconMissing();
  }
  return shown;
}

// A refused icon is offered again every trayIconRetryPeriod for trayIconRetryTime from `now`.
void planTrayOffers(uint64_t now) {
  nextTrayOffer = now + static_cast<uint64_t>(trayIconRetryPeriod.count());
  trayRetryUntil = now + static_cast<uint64_t>(std::chrono::milliseconds(trayIconRetryTime).count());
}

}  // namespace

void addTrayIcon() {
  trayIconData = NOTIFYICONDATAW{};
  // The version-2 size: no balloon item identifier and no balloon icon of our own.
  trayIconData.cbSize = notifyIconDataV2Size;
  trayIconData.hWnd = hwndMain.load();
  trayIconData.uID = 1;
  trayIconData.uCallbackMessage = WM_TRAYICON;
  trayIconData.hIcon = hSmallIcon;
  copyUTF16(trayIconData.szTip, "Bramblink • Aktif (" + shownLocalIP() + ")");
  copyUTF16(trayIconData.szInfo, "Kontrol paneli ve sistem tepsisi aktif. IP: " + shownLocalIP());
  copyUTF16(trayIconData.szInfoTitle, "Bramblink Aktif");
  trayStartBalloonDue = true;
  trayMissingLogged = false;
  trayRetryUntil = 0;
  // No notification-icon version is set: clicks then arrive with the mouse message itself in
  // the low word of lParam.
  if (!offerTrayIcon()) planTrayOffers(win::GetTickCount64());
}

void retryTrayIcon() {
  if (trayIconShown || trayRetryUntil == 0 || !trayIconData.hWnd) return;
  const uint64_t now = win::GetTickCount64();
  if (now > trayRetryUntil) {
    trayRetryUntil = 0;  // from now on the taskbar's broadcast brings it
    return;
  }
  if (now < nextTrayOffer) return;
  nextTrayOffer = now + static_cast<uint64_t>(trayIconRetryPeriod.count());
  offerTrayIcon();
}

void updateTrayTip(const std::string& tip) {
  if (!trayIconData.hWnd) return;
  // Unchanged, the tip costs nothing: telling the shell is a message to another process.
  WCHAR wanted[std::size(trayIconData.szTip)] = {};
  copyUTF16(wanted, tip);
  if (std::equal(std::begin(wanted), std::end(wanted), std::begin(trayIconData.szTip))) return;
  std::copy(std::begin(wanted), std::end(wanted), std::begin(trayIconData.szTip));
  // Without the icon the tip waits in the record: the next offer carries it.
  if (!trayIconShown) return;
  trayIconData.uFlags = NIF_ICON | NIF_TIP;
  win::Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}

void showTrayBalloon(const std::string& title, const std::string& text) {
  // Without the icon there is nowhere to show it; the record keeps the start-up balloon's texts
  // for a late first add.
  if (!trayIconData.hWnd || !trayIconShown) return;
  trayIconData.uFlags = NIF_INFO;
  copyUTF16(trayIconData.szInfoTitle, title);
  copyUTF16(trayIconData.szInfo, text);
  win::Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}

void removeTrayIcon() { win::Shell_NotifyIconW(NIM_DELETE, &trayIconData); }

void readdTrayIcon() {
  if (!trayIconData.hWnd) return;
  // The new taskbar knows no icons. One that still refuses gets a minute of offers of its own.
  if (!offerTrayIcon()) planTrayOffers(win::GetTickCount64());
}

void showTrayContextMenu(HWND hwnd) {
  MenuHolder menu(win::CreatePopupMenu());
  if (!menu.h) return;
  const std::string ip = shownLocalIP();
  const int64_t connCount = getClientCount();
  for (const TrayMenuItem& item : trayMenuItems(servicePaused.load(), connCount, ip, isAutoStartEnabled(),
                                                    isAskNewPhonesOn())) {
    if (item.flags & MF_SEPARATOR) {
      win::AppendMenuW(menu.h, item.flags, 0, nullptr);
    } else {
      const auto text = utf16Ptr(item.text);
      win::AppendMenuW(menu.h, item.flags, item.id, text.get());
    }
  }
  POINT pt{};
  win::GetCursorPos(&pt);
  // In front, also while the window is hidden, so that a click elsewhere closes the menu. Windows
  // may refuse; the menu is shown all the same, since one that a click elsewhere may leave open
  // beats none.
  win::SetForegroundWindow(hwnd);
  win::TrackPopupMenu(menu.h, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
  // The other half of the rule above: a message for the window after the menu, so that the menu
  // really closes when the user clicks elsewhere rather than coming back on the next click.
  win::PostMessageW(hwnd, WM_NULL, 0, 0);
}
