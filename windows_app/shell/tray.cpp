#include "shell/tray.h"

#include "core/state.h"
#include "shell/autostart.h"
#include "shell/control_window.h"
#include "shell/icon.h"
#include "shell/shell_texts.h"
#include "core/utf8.h"
#include "win/net.h"

void addTrayIcon() {
  trayIconData = NOTIFYICONDATAW{};
  // The version-2 size: no balloon item identifier and no balloon icon of our own.
  trayIconData.cbSize = notifyIconDataV2Size;
  trayIconData.hWnd = hwndMain.load();
  trayIconData.uID = 1;
  trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  trayIconData.uCallbackMessage = WM_TRAYICON;
  trayIconData.hIcon = hSmallIcon;
  copyUTF16(trayIconData.szTip, "Bramblink • Aktif (" + getLocalIP() + ")");
  copyUTF16(trayIconData.szInfo, "Kontrol paneli ve sistem tepsisi aktif. IP: " + getLocalIP());
  copyUTF16(trayIconData.szInfoTitle, "Bramblink Aktif");
  // No notification-icon version is set: clicks then arrive with the mouse message itself in
  // the low word of lParam.
  win::Shell_NotifyIconW(NIM_ADD, &trayIconData);
}

void updateTrayTip(const std::string& tip) {
  if (!trayIconData.hWnd) return;
  trayIconData.uFlags = NIF_ICON | NIF_TIP;
  copyUTF16(trayIconData.szTip, tip);
  win::Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}

void showTrayBalloon(const std::string& title, const std::string& text) {
  if (!trayIconData.hWnd) return;
  trayIconData.uFlags = NIF_INFO;
  copyUTF16(trayIconData.szInfo, text);
  copyUTF16(trayIconData.szInfoTitle, title);
  win::Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}

void removeTrayIcon() { win::Shell_NotifyIconW(NIM_DELETE, &trayIconData); }

void readdTrayIcon() {
  if (!trayIconData.hWnd) return;
  trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  win::Shell_NotifyIconW(NIM_ADD, &trayIconData);
}

void showTrayContextMenu(HWND hwnd) {
  MenuHolder menu(win::CreatePopupMenu());
  if (!menu.h) return;
  const std::string ip = getLocalIP();
  const int64_t connCount = getClientCount();
  for (const TrayMenuItem& item : trayMenuItems(servicePaused.load(), connCount, ip, isAutoStartEnabled())) {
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
