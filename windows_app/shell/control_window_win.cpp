// The control window itself: class, window, controls and the window procedure. Windows by
// nature, so it calls user32 and gdi32 directly and is tested under Wine; the texts, the tray,
// autostart, clipboard and icon loading it uses go through the Windows layer.
//
// The program is aware of each monitor's DPI (its manifest says so), so Windows does not scale
// the window: it is laid out here, from sizes at 96 DPI scaled to its monitor's DPI, at creation
// and again when it moves to a monitor of another DPI (WM_DPICHANGED).
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/screen_size.h"
#include "context/context.h"
#include "core/local_networks.h"
#include "core/log.h"
#include "core/names.h"
#include "core/state.h"
#include "shell/approval_prompt.h"
#include "shell/autostart.h"
#include "shell/clipboard.h"
#include "shell/connection_check.h"
#include "shell/control_window.h"
#include "shell/diagnostics_window.h"
#include "shell/icon.h"
#include "shell/power.h"
#include "shell/known_phones.h"
#include "shell/program_window_win.h"
#include "shell/session_watch.h"
#include "shell/shell_texts.h"
#include "shell/shell_win.h"
#include "shell/tray.h"
#include "telemetry/telemetry.h"
#include "win/net.h"
#include "win/session.h"

namespace {

constexpr DWORD iconStyle = WS_CHILD | WS_VISIBLE | SS_ICON;                           // 0x50000003
constexpr DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;     // 0x50010000

using Font = WindowControl::Font;

// One child control of the window, in creation order; coordinates in client pixels.
struct ControlSpec {
  const char* className;
  const char* text;
  DWORD style;
  int x, y, w, h;
  UINT id;
  Font font;
  HWND* keep;  // where its handle is kept, if anywhere
};

constexpr ControlSpec controlSpecs[] = {
    {"STATIC", "", iconStyle, 18, 12, 32, 32, 0, Font::none, nullptr},
    {"STATIC", "Bramblink Windows v3.0  •  Masaüstü Bağlantı & Kontrol", labelStyle, 58, 16, 345, 22, 0, Font::bold,
     nullptr},
    {"STATIC", "Durum:  [ ARANIYOR ]  Telefon Bekleniyor (Wi-Fi / USB)…", labelStyle, 18, 46, 380, 22, 0, Font::bold,
     &lblStatusHwnd},
    {"STATIC", nullptr /* the IP label, filled in at creation */, labelStyle, 18, 76, 285, 22, 0, Font::regular,
     &lblIpHwnd},
    {"BUTTON", "IP Kopyala", buttonStyle, 310, 71, 86, 28, ID_BTN_COPY_IP, Font::regular, nullptr},
    {"STATIC", "Aktif: Windows  •  CPU: 14%  RAM: 48%  60 FPS", labelStyle, 18, 110, 380, 22, 0, Font::regular,
     &lblAppHwnd},
    {"BUTTON", "Bağlantıyı Kes / Duraklat (Mac'e Geç)", buttonStyle, 18, 146, 378, 38, ID_BTN_TOGGLE, Font::bold,
     &btnToggleHwnd},
    {"BUTTON", "Windows Başlangıcında Otomatik Çalıştır: AÇIK", buttonStyle, 18, 194, 378, 34, ID_BTN_AUTOSTART,
     Font::regular, &btnAutoHwnd},
    {"BUTTON", "Tepsiye Küçült (Arka Plan)", buttonStyle, 18, 242, 228, 34, ID_BTN_HIDE, Font::regular, nullptr},
    {"BUTTON", "Çıkış (Kapat)", buttonStyle, 256, 242, 140, 34, ID_BTN_QUIT, Font::regular, nullptr},
};

// The window's layout state, UI thread only: the controls in the order of controlSpecs (null where
// creation failed).
HWND controlHwnds[std::size(controlSpecs)];

// The message the shell broadcasts when its taskbar is created (Explorer started after us, or
// restarted); 0 until registered.
UINT taskbarCreatedMessage;

// The program icon for the picture control at `dpi`: hAppIcon at 96 DPI, else the icon group's
// image of the scaled size, loaded once per DPI and kept for the life of the process.
HICON pictureIcon(HINSTANCE hInst, int dpi) {
  static std::map<int, HICON> loaded;
  if (dpi == 96) return hAppIcon;
  HICON& icon = loaded[dpi];
  if (!icon) icon = loadEmbeddedIconHandle(hInst, scaleToDpi(32, dpi));
  return icon;
}

HFONT fontOf(const ControlSpec& c, int dpi) {
  return c.font == Font::none ? nullptr : uiFont(c.font == Font::bold ? UiFont::bold : UiFont::regular, dpi);
}

// The picture control takes the size of its icon, so it gets the icon of the scaled size.
void setPictureIcon(HINSTANCE hInst, HWND child, int dpi) {
  if (HICON icon = pictureIcon(hInst, dpi)) SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// The controls as made, in the order of controlSpecs, for laying them out at a window's DPI.
std::vector<WindowControl> windowControls() {
  std::vector<WindowControl> controls;
  for (std::size_t i = 0; i < std::size(controlSpecs); ++i) {
    const ControlSpec& c = controlSpecs[i];
    controls.push_back({controlHwnds[i], {c.x, c.y, c.w, c.h},
                        c.style == buttonStyle ? TextKind::button : TextKind::label, c.font});
  }
  return controls;
}

// 36 pixels from the right and 72 from the bottom edge of the primary screen (controlWindowOrigin).
POINT controlWindowPlace(int, int, int dpi) {
  const WindowOrigin at = controlWindowOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), dpi);
  return {at.x, at.y};
}

void showControlWindow() {
  HWND hwnd = hwndMain.load();
  if (!hwnd) return;
  refreshControlWindowUI();
  ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
}

// Quitting ends the message loop; the entry then stops the service's tasks in order, removes the
// icon and ends the process.
void quitService() {
  logQuit();
  PostQuitMessage(0);
}

void onCommand(HWND hwnd, UINT id) {
  switch (id) {
    case ID_BTN_AUTOSTART:
    case ID_TRAY_AUTOSTART:
      setAutoStartEnabled(!isAutoStartEnabled());
      refreshControlWindowUI();
      break;
    case ID_BTN_QUIT:
    case ID_TRAY_QUIT:
      quitService();
      break;
    case ID_TRAY_OPEN_UI:
      showControlWindow();
      break;
    case ID_BTN_TOGGLE:
    case ID_TRAY_TOGGLE:
      serviceCalls.toggleServicePause();  // refreshes the window itself
      break;
    case ID_BTN_COPY_IP:
    case ID_TRAY_COPY_IP:
      copyTextToClipboard(shownLocalIP());
      break;
    case ID_BTN_HIDE:
      ShowWindow(hwnd, SW_HIDE);
      break;
    case ID_TRAY_OPEN_LOG:
      openLogFile();
      break;
    case ID_TRAY_ASK_NEW_PHONES:
      // Only phones that connect from now on see the change; a question already open stays open.
      setAskNewPhones(!isAskNewPhonesOn());
      break;
    case ID_TRAY_FORGET_PHONES:
      forgetKnownPhones();
      break;
    case ID_TRAY_CHECK:
      openDiagnosticsWindow();
      break;
    default:
      break;
  }
}

// Buttons and tray menu items share this path; the notification code in the high word of wParam
// is not looked at, so a click and a menu choice with the same id act alike.
LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (taskbarCreatedMessage && msg == taskbarCreatedMessage) {
    readdTrayIcon();
    return 0;
  }
  switch (msg) {
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);  // closing only hides; the service lives on in the tray
      return 0;
    case WM_DESTROY:
      win::WTSUnRegisterSessionNotification(hwnd);
      quitService();
      return 0;
    case WM_WTSSESSION_CHANGE:
      onSessionChange(wParam);
      return 0;
    case WM_INPUT_HELD:
      showInputHeldBalloon();
      return 0;
    case WM_TIMER: {
      retryTrayIcon();
      refreshControlWindow(Refresh::whatIsSeen);
      refreshDeskMonitorsWhenDue();
      return 0;
    }
    case WM_DISPLAYCHANGE:
      refreshDeskMonitors();
      noteDisplayChanged();
      return 0;
    case WM_DPICHANGED: {
      const int dpi = followDpiChange(hwnd, windowControls(), controlWindowWidth, controlWindowHeight, wParam, lParam);
      for (std::size_t i = 0; i < std::size(controlSpecs); ++i)
        if (controlSpecs[i].style == iconStyle && controlHwnds[i])
          setPictureIcon(GetModuleHandleW(nullptr), controlHwnds[i], dpi);
      return 0;
    }
    case WM_COMMAND:
      onCommand(hwnd, LOWORD(wParam));
      return 0;
    case WM_POWERBROADCAST:
      onPowerBroadcast(wParam);
      return TRUE;
    case WM_APPROVAL_UNSEEN:
      showApprovalBalloon();
      return 0;
    case WM_CONNECTION_CHECKED:
      onConnectionChecked(wParam, lParam);
      return 0;
    case WM_TRAYICON: {
      // Either button opens the menu; neither opens the window directly.
      const UINT mouse = LOWORD(lParam);
      if (mouse == WM_LBUTTONUP || mouse == WM_RBUTTONUP || mouse == WM_CONTEXTMENU) showTrayContextMenu(hwnd);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

void createControlWindow() {
  HINSTANCE hInst = GetModuleHandleW(nullptr);
  hAppIcon = loadEmbeddedIconHandle(hInst, 32);
  hSmallIcon = loadEmbeddedIconHandle(hInst, 16);
  if (!hSmallIcon) hSmallIcon = hAppIcon;

  registerProgramWindowClass(controlWindowClass, wndProc);
  taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

  // A title bar with the system menu and close box; no minimise, maximise or sizing border; hidden.
  const OpenedWindow opened = openProgramWindow(0, controlWindowClass, controlWindowTitle, WS_CAPTION | WS_SYSMENU,
                                                controlWindowWidth, controlWindowHeight, controlWindowPlace);
  HWND hwnd = opened.hwnd;
  const int dpi = opened.dpi;
  if (!hwnd) return;
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hAppIcon));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hSmallIcon));
  hwndMain = hwnd;
  // Locks, unlocks and another user taking the screen come as WM_WTSSESSION_CHANGE. Without them
  // the program still sees the secure desktop through its snapshots and failed captures.
  win::WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION);

  const auto s = [dpi](int px) { return scaleToDpi(px, dpi); };
  for (std::size_t i = 0; i < std::size(controlSpecs); ++i) {
    const ControlSpec& c = controlSpecs[i];
    const ShownAddresses shown = shownAddresses();
    const std::string text = c.text ? c.text : ipLabelText(shown.first, shown.others);
    HWND child = createChildControl(hwnd, c.className, text, c.style, s(c.x), s(c.y), s(c.w), s(c.h), c.id,
                                    fontOf(c, dpi));
    controlHwnds[i] = child;
    if (c.keep) *c.keep = child;
    if (c.style == iconStyle && child) setPictureIcon(hInst, child, dpi);
  }
  fitControlsAtDpi(hwnd, windowControls(), controlWindowWidth, controlWindowHeight, dpi);
}

void refreshControlWindowUI() { refreshControlWindow(Refresh::everything); }

void refreshControlWindow(Refresh what) {
  HWND hwnd = hwndMain.load();
  if (!hwnd) return;
  const int64_t connCount = getClientCount();
  const ShownAddresses shown = shownAddresses();
  const std::string& ip = shown.first;
  const bool paused = servicePaused;
  setControlText(lblStatusHwnd, statusLabelText(paused, connCount));
  setControlText(lblIpHwnd, ipLabelText(ip, shown.others));
  setControlText(btnToggleHwnd, toggleButtonText(paused));
  // What nobody can see waits until the window is shown (showing it refreshes everything): the
  // foreground application and the autostart value cost a dozen trips to Windows every second.
  if (what == Refresh::everything || IsWindowVisible(hwnd)) {
    if (lblAppHwnd) {
      const WindowsContext ctx = detectWindowsContext();
      setControlText(lblAppHwnd, appLabelText(ctx.appName, ctx.subtitle, curCpuUsage, curRamUsage, curFps));
    }
    setControlText(btnAutoHwnd, autostartButtonText(isAutoStartEnabled()));
  }
  updateTrayTip(trayTipText(paused, connCount, ip));
}
