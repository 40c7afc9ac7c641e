// The control window itself: class, window, fonts, controls and the window procedure. Windows by
// nature, so it calls user32 and gdi32 directly and is tested under Wine; the texts, the tray,
// autostart, clipboard and icon loading it uses go through the Windows layer.
//
// The program is aware of each monitor's DPI (its manifest says so), so Windows does not scale
// the window: it is laid out here, from sizes at 96 DPI scaled to its monitor's DPI, at creation
// and again when it moves to a monitor of another DPI (WM_DPICHANGED).
#include <cwchar>
#include <iterator>
#include <map>
#include <string>

#include "commands/screen_size.h"
#include "context/context.h"
#include "core/clocks.h"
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
#include "shell/known_phones.h"
#include "shell/program_window_win.h"
#include "shell/shell_texts.h"
#include "shell/shell_win.h"
#include "shell/tray.h"
#include "telemetry/telemetry.h"
#include "core/utf8.h"
#include "win/net.h"

namespace {

// When the timer reads the screen size again (GetTickCount64); main thread only.
uint64_t nextScreenSizeCheck = 0;

constexpr DWORD labelStyle = WS_CHILD | WS_VISIBLE;                                    // 0x50000000
constexpr DWORD iconStyle = labelStyle | SS_ICON;                                      // 0x50000003
constexpr DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;     // 0x50010000

enum class Font { none, bold, regular };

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
// creation failed) and the fonts for the window's DPI.
HWND controlHwnds[std::size(controlSpecs)];
HFONT hFontBold, hFontReg;

// The message the shell broadcasts when its taskbar is created anew (Explorer restarted); 0 until
// registered.
UINT taskbarCreatedMessage;

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The DPI of the monitor the window is on.
int dpiOfWindow(HWND hwnd) {
  static const auto getDpiForWindow = optionalUser32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  const int dpi = getDpiForWindow ? static_cast<int>(getDpiForWindow(hwnd)) : 0;
  return dpi > 0 ? dpi : systemDpi();
}

// The program icon for the picture control at `dpi`: hAppIcon at 96 DPI, else the icon group's
// image of the scaled size, loaded once per DPI and kept for the life of the process.
HICON pictureIcon(HINSTANCE hInst, int dpi) {
  static std::map<int, HICON> loaded;
  if (dpi == 96) return hAppIcon;
  HICON& icon = loaded[dpi];
  if (!icon) icon = loadEmbeddedIconHandle(hInst, scaleToDpi(32, dpi));
  return icon;
}

// Sets the text only when it differs: a control's own text is read without leaving the process,
// while setting it costs a trip to the window server and a repaint, once a second for every label.
void setText(HWND h, const std::string& text) {
  if (!h) return;
  const auto wide = utf16Ptr(text);
  wchar_t shown[256];
  const int n = GetWindowTextW(h, shown, static_cast<int>(std::size(shown)));
  if (n < static_cast<int>(std::size(shown)) - 1 && std::wcscmp(shown, reinterpret_cast<const wchar_t*>(wide.get())) == 0)
    return;
  SetWindowTextW(h, wide.get());
}

HFONT createUiFont(int height, int weight) {
  const auto face = utf16Ptr("Segoe UI");
  return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, face.get());
}

HFONT fontOf(const ControlSpec& c) {
  return c.font == Font::bold ? hFontBold : c.font == Font::regular ? hFontReg : nullptr;
}

// The picture control takes the size of its icon, so it gets the icon of the scaled size.
void setPictureIcon(HINSTANCE hInst, HWND child, int dpi) {
  if (HICON icon = pictureIcon(hInst, dpi)) SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// The window moved to a monitor of `dpi`: new fonts (the old ones are deleted once no control
// uses them), and every control placed, sized and given its font and icon again.
void layOutControlsAgain(HINSTANCE hInst, int dpi) {
  const HFONT oldBold = hFontBold, oldReg = hFontReg;
  hFontBold = createUiFont(scaleToDpi(-15, dpi), 700);
  hFontReg = createUiFont(scaleToDpi(-14, dpi), 400);
  const auto s = [dpi](int px) { return scaleToDpi(px, dpi); };
  for (std::size_t i = 0; i < std::size(controlSpecs); ++i) {
    const ControlSpec& c = controlSpecs[i];
    HWND child = controlHwnds[i];
    if (!child) continue;
    MoveWindow(child, s(c.x), s(c.y), s(c.w), s(c.h), TRUE);
    if (const HFONT font = fontOf(c)) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (c.style == iconStyle) setPictureIcon(hInst, child, dpi);
  }
  if (oldBold) DeleteObject(oldBold);
  if (oldReg) DeleteObject(oldReg);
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
      copyTextToClipboard(getLocalIP());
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
      quitService();
      return 0;
    case WM_TIMER: {
      refreshControlWindow(Refresh::whatIsSeen);
      if (const uint64_t now = GetTickCount64(); now >= nextScreenSizeCheck) {
        refreshPrimaryScreenSize();
        nextScreenSizeCheck = now + screenSizeCheckPeriod.count();
      }
      return 0;
    }
    case WM_DISPLAYCHANGE:
      refreshPrimaryScreenSize();
      noteDisplayChanged();
      return 0;
    case WM_DPICHANGED: {
      // The window moved to a monitor of another DPI: Windows suggests its new rectangle.
      layOutControlsAgain(GetModuleHandleW(nullptr), HIWORD(wParam));
      const RECT* r = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      onCommand(hwnd, LOWORD(wParam));
      return 0;
    case WM_APPROVAL_CHANGED:
      syncApprovalPrompt();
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

  const auto className = utf16Ptr(controlWindowClass);
  registerProgramWindowClass(controlWindowClass, wndProc);
  taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

  // Opened on the primary monitor, so at the system DPI; should Windows place it on another, it is
  // sized again for that one's.
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  int dpi = systemDpi();
  WindowOrigin at = controlWindowOrigin(cx, cy, dpi);
  const auto title = utf16Ptr(controlWindowTitle);
  // A title bar with the system menu and close box; no minimise, maximise or sizing border; hidden.
  HWND hwnd = CreateWindowExW(0, className.get(), title.get(), WS_CAPTION | WS_SYSMENU, at.x, at.y,
                              scaleToDpi(controlWindowWidth, dpi), scaleToDpi(controlWindowHeight, dpi), nullptr,
                              nullptr, hInst, nullptr);
  if (!hwnd) return;
  if (const int own = dpiOfWindow(hwnd); own != dpi) {
    dpi = own;
    at = controlWindowOrigin(cx, cy, dpi);
    SetWindowPos(hwnd, nullptr, at.x, at.y, scaleToDpi(controlWindowWidth, dpi), scaleToDpi(controlWindowHeight, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hAppIcon));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hSmallIcon));
  hwndMain = hwnd;

  // Kept for the life of the process, or until the window moves to a monitor of another DPI.
  hFontBold = createUiFont(scaleToDpi(-15, dpi), 700);
  hFontReg = createUiFont(scaleToDpi(-14, dpi), 400);
  const auto s = [dpi](int px) { return scaleToDpi(px, dpi); };
  for (std::size_t i = 0; i < std::size(controlSpecs); ++i) {
    const ControlSpec& c = controlSpecs[i];
    const std::string text = c.text ? c.text : ipLabelText(getLocalIP());
    HWND child = createChildControl(hwnd, c.className, text, c.style, s(c.x), s(c.y), s(c.w), s(c.h), c.id,
                                    fontOf(c));
    controlHwnds[i] = child;
    if (c.keep) *c.keep = child;
    if (c.style == iconStyle && child) setPictureIcon(hInst, child, dpi);
  }
}

void refreshControlWindowUI() { refreshControlWindow(Refresh::everything); }

void refreshControlWindow(Refresh what) {
  HWND hwnd = hwndMain.load();
  if (!hwnd) return;
  const int64_t connCount = getClientCount();
  const std::string ip = getLocalIP();
  const bool paused = servicePaused;
  setText(lblStatusHwnd, statusLabelText(paused, connCount));
  setText(lblIpHwnd, ipLabelText(ip));
  setText(btnToggleHwnd, toggleButtonText(paused));
  // What nobody can see waits until the window is shown (showing it refreshes everything): the
  // foreground application and the autostart value cost a dozen trips to Windows every second.
  if (what == Refresh::everything || IsWindowVisible(hwnd)) {
    if (lblAppHwnd) {
      const WindowsContext ctx = detectWindowsContext();
      setText(lblAppHwnd, appLabelText(ctx.appName, ctx.subtitle, curCpuUsage, curRamUsage, curFps));
    }
    setText(btnAutoHwnd, autostartButtonText(isAutoStartEnabled()));
  }
  updateTrayTip(trayTipText(paused, connCount, ip));
}
