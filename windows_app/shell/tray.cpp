#include "shell/tray.h"

#include "service/connection_server.h"
#include "service/discovery.h"
#include "service/state.h"
#include "shell/autostart.h"
#include "shell/control_window.h"
#include "shell/icon.h"
#include "shell/shell_texts.h"
#include "win/utf16.h"

NOTIFYICONDATAW nid{};

void addTrayIcon() {
  nid = NOTIFYICONDATAW{};
  // The version-2 size: no balloon item identifier and no balloon icon of our own.
  nid.cbSize = notifyIconDataV2Size;
  nid.hWnd = hwndMain.load();
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  nid.uCallbackMessage = WM_TRAYICON;
  nid.hIcon = hSmallIcon;
  copyUTF16(nid.szTip, "Bramblink • Aktif (" + getLocalIP() + ")");
  copyUTF16(nid.szInfo, "Kontrol paneli ve sistem tepsisi aktif. IP: " + getLocalIP());
  copyUTF16(nid.szInfoTitle, "Bramblink Aktif");
  // No notification-icon version is set: clicks then arrive with the mouse message itself in
  // the low word of lParam.
  win::Shell_NotifyIconW(NIM_ADD, &nid);
}

void updateTrayTip(const std::string& tip) {
  if (!nid.hWnd) return;
  nid.uFlags = NIF_ICON | NIF_TIP;
  copyUTF16(nid.szTip, tip);
  win::Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void removeTrayIcon() { win::Shell_NotifyIconW(NIM_DELETE, &nid); }

void showTrayContextMenu(HWND hwnd) {
  MenuHolder menu(win::CreatePopupMenu());
  if (!menu.h) return;
  const std::string ip = getLocalIP();
  const int64_t connCount = getClientCount();
  for (const TrayMenuItem& item : trayMenuItems(servicePaused, connCount, ip, isAutoStartEnabled())) {
    if (item.flags & MF_SEPARATOR) {
      win::AppendMenuW(menu.h, item.flags, 0, nullptr);
    } else {
      const auto text = utf16Ptr(item.text);
      win::AppendMenuW(menu.h, item.flags, item.id, text.get());
    }
  }
  POINT pt{};
  win::GetCursorPos(&pt);
  // In front, also while the window is hidden, so that a click elsewhere closes the menu.
  win::SetForegroundWindow(hwnd);
  win::TrackPopupMenu(menu.h, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
}
