// The connection check's window itself: class, window, controls and window procedure. Windows by
// nature, so it calls user32 and gdi32 directly and is tested under Wine; what it shows comes
// from the check (diagnose/), which the unit tests cover.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/names.h"
#include "core/state.h"
#include "core/task.h"
#include "diagnose/firewall_rule.h"
#include "shell/connection_check.h"
#include "shell/control_window.h"
#include "shell/diagnostics_window.h"
#include "shell/program_window_win.h"

namespace {

// Sizes at 96 DPI, scaled to the window's.
constexpr int windowWidth = 640;
constexpr int windowHeight = 300;
constexpr int lineCount = 5;  // one per check
constexpr int lineTop = 14, lineStep = 38, lineHeight = 36, lineLeft = 16, lineWidth = 596;
constexpr int buttonTop = lineTop + lineCount * lineStep + 6, buttonHeight = 32;

struct ButtonSpec {
  const char* text;
  int x, w;
  UINT id;
  bool startsHidden;
};
constexpr ButtonSpec buttonSpecs[] = {
    {"Güvenlik Duvarı İzni Ekle", 16, 220, ID_DIAG_ADD_FIREWALL_RULE, true},
    {"Yeniden Denetle", 246, 180, ID_DIAG_RECHECK, false},
    {"Kapat", 436, 176, ID_DIAG_CLOSE, false},
};

// UI thread only.
HWND diagHwnd;
HWND lineHwnds[lineCount];
HWND firewallButtonHwnd;
std::vector<WindowControl> diagControls;  // the lines and buttons, for laying them out at its DPI

void showLines(const CheckResult& result) {
  for (int i = 0; i < lineCount; ++i)
    setControlText(lineHwnds[i], i < static_cast<int>(result.lines.size()) ? result.lines[i] : "");
  if (firewallButtonHwnd) ShowWindow(firewallButtonHwnd, result.offerFirewallRule ? SW_SHOW : SW_HIDE);
}

void showChecking() {
  setControlText(lineHwnds[0], "Denetleniyor…");
  for (int i = 1; i < lineCount; ++i) setControlText(lineHwnds[i], "");
}

void checkAgain() {
  showChecking();
  startConnectionCheck(CheckReason::user);
}

LRESULT CALLBACK diagProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);  // kept for the next check
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ID_DIAG_ADD_FIREWALL_RULE:
          // The elevation prompt waits for the user: not on the UI thread.
          startTask([] { addFirewallRules(); });
          return 0;
        case ID_DIAG_RECHECK:
          checkAgain();
          return 0;
        case ID_DIAG_CLOSE:
          ShowWindow(hwnd, SW_HIDE);
          return 0;
        default:
          return 0;
      }
    case WM_DPICHANGED:
      followDpiChange(hwnd, diagControls, windowWidth, windowHeight, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// In the middle of the primary screen, never off its left or top edge.
POINT diagnosticsPlace(int w, int h, int) {
  const ScreenPoint at = centredOnScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), w, h);
  return {at.x, at.y};
}

// Builds the window, hidden; false when it cannot be made.
bool createDiagnosticsWindow() {
  if (!registerProgramWindowClass(diagnosticsWindowClass, diagProc)) return false;
  const OpenedWindow opened = openProgramWindow(0, diagnosticsWindowClass, diagnosticsWindowTitle,
                                                WS_CAPTION | WS_SYSMENU, windowWidth, windowHeight, diagnosticsPlace);
  HWND hwnd = opened.hwnd;
  if (!hwnd) return false;
  const int dpi = opened.dpi;
  const HFONT lineFont = uiFont(UiFont::regular, dpi);
  diagControls.clear();
  for (int i = 0; i < lineCount; ++i) {
    const TextBox at96{lineLeft, lineTop + i * lineStep, lineWidth, lineHeight}, at = scaleBoxToDpi(at96, dpi);
    lineHwnds[i] = createChildControl(hwnd, "STATIC", "", labelStyle, at.x, at.y, at.w, at.h, 0, lineFont);
    diagControls.push_back({lineHwnds[i], at96, TextKind::label, WindowControl::Font::regular});
  }
  for (const ButtonSpec& b : buttonSpecs) {
    const DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (b.startsHidden ? 0 : WS_VISIBLE);
    const TextBox at96{b.x, buttonTop, b.w, buttonHeight}, at = scaleBoxToDpi(at96, dpi);
    HWND button = createChildControl(hwnd, "BUTTON", b.text, style, at.x, at.y, at.w, at.h, b.id, lineFont);
    if (b.id == ID_DIAG_ADD_FIREWALL_RULE) firewallButtonHwnd = button;
    diagControls.push_back({button, at96, TextKind::button, WindowControl::Font::regular});
  }
  // The lines' texts come with each check; each is measured as it arrives.
  fitControlsAtDpi(hwnd, diagControls, windowWidth, windowHeight, dpi);
  diagHwnd = hwnd;
  return true;
}

}  // namespace

void openDiagnosticsWindow() {
  if (!diagHwnd && !createDiagnosticsWindow()) return;
  checkAgain();
  ShowWindow(diagHwnd, SW_RESTORE);
  ShowWindow(diagHwnd, SW_SHOW);
  SetForegroundWindow(diagHwnd);
}

void onConnectionChecked(WPARAM wParam, LPARAM lParam) {
  const CheckDelivery delivered = takeCheckResult(wParam, lParam);
  showBalloonForCheckAtStart(delivered);
  if (delivered.newest && diagHwnd) showLines(delivered.result);
}
