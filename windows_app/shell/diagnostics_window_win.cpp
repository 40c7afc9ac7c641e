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
#include "win/process.h"

namespace {

// Sizes at 96 DPI, scaled to the window's.
constexpr int windowWidth = 640;
constexpr int windowHeight = 338;
constexpr int lineCount = 5;  // one per check
constexpr int lineTop = 14, lineStep = 38, lineHeight = 36, lineLeft = 16, lineWidth = 596;
constexpr int outcomeTop = lineTop + lineCount * lineStep;  // what became of adding the rules
constexpr int buttonTop = outcomeTop + lineStep + 6, buttonHeight = 32;

// Where the network settings open: the page with the network's profile (public or private).
constexpr wchar_t networkSettingsAddress[] = L"ms-settings:network-status";

struct ButtonSpec {
  const char* text;
  int x, w;
  UINT id;
  bool startsHidden;
};
constexpr ButtonSpec buttonSpecs[] = {
    {"Güvenlik Duvarı İzni Ekle", 16, 190, ID_DIAG_ADD_FIREWALL_RULE, true},
    {"Ağ Ayarlarını Aç", 214, 150, ID_DIAG_OPEN_NETWORK_SETTINGS, true},
    {"Yeniden Denetle", 372, 130, ID_DIAG_RECHECK, false},
    {"Kapat", 510, 114, ID_DIAG_CLOSE, false},
};

// UI thread only.
HWND diagHwnd;
HWND lineHwnds[lineCount];
HWND outcomeHwnd;
HWND firewallButtonHwnd, networkButtonHwnd;
bool addingRules;  // an elevated copy is asked for and has not ended yet
std::vector<WindowControl> diagControls;  // the lines, the outcome and the buttons, for laying them out at its DPI

void showLines(const CheckResult& result) {
  for (int i = 0; i < lineCount; ++i)
    setControlText(lineHwnds[i], i < static_cast<int>(result.lines.size()) ? result.lines[i] : "");
  if (firewallButtonHwnd) ShowWindow(firewallButtonHwnd, result.offerFirewallRule ? SW_SHOW : SW_HIDE);
  if (networkButtonHwnd) ShowWindow(networkButtonHwnd, result.offerNetworkSettings ? SW_SHOW : SW_HIDE);
}

void showChecking() {
  setControlText(lineHwnds[0], "Denetleniyor…");
  for (int i = 1; i < lineCount; ++i) setControlText(lineHwnds[i], "");
}

void checkAgain() {
  showChecking();
  startConnectionCheck(CheckReason::user);
}

// One elevation prompt for both rules; the copy's outcome comes back as WM_FIREWALL_RULES_DONE.
void addRules(HWND hwnd) {
  if (addingRules) return;
  if (!startTask([hwnd] {
        const FirewallRulesOutcome outcome = addFirewallRules();
        PostMessageW(hwnd, WM_FIREWALL_RULES_DONE, static_cast<WPARAM>(outcome), 0);
      })) {
    setControlText(outcomeHwnd, firewallRulesOutcomeLine(FirewallRulesOutcome::notStarted));
    return;
  }
  addingRules = true;
  EnableWindow(firewallButtonHwnd, FALSE);
  setControlText(outcomeHwnd, "Windows yönetici izni istiyor…");
}

void onRulesDone(WPARAM outcome) {
  addingRules = false;
  EnableWindow(firewallButtonHwnd, TRUE);
  const auto o = static_cast<FirewallRulesOutcome>(outcome);
  setControlText(outcomeHwnd, firewallRulesOutcomeLine(o));
  if (o == FirewallRulesOutcome::added || o == FirewallRulesOutcome::halfAdded || o == FirewallRulesOutcome::noAnswer)
    checkAgain();  // the firewall changed, or may have: its line follows
}

void openNetworkSettings() {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = networkSettingsAddress;
  info.nShow = SW_SHOWNORMAL;
  if (!win::ShellExecuteExW(&info))
    setControlText(outcomeHwnd, "✗ Ağ ayarları açılamadı: Windows Ayarlar'da Ağ ve İnternet'i açın");
}

LRESULT CALLBACK diagProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);  // kept for the next check
      return 0;
    case WM_FIREWALL_RULES_DONE:
      onRulesDone(wParam);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ID_DIAG_ADD_FIREWALL_RULE:
          // The elevation prompt waits for the person: not on the UI thread.
          addRules(hwnd);
          return 0;
        case ID_DIAG_OPEN_NETWORK_SETTINGS:
          openNetworkSettings();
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
  {
    const TextBox at96{lineLeft, outcomeTop, lineWidth, lineHeight}, at = scaleBoxToDpi(at96, dpi);
    outcomeHwnd = createChildControl(hwnd, "STATIC", "", labelStyle, at.x, at.y, at.w, at.h, 0, lineFont);
    diagControls.push_back({outcomeHwnd, at96, TextKind::label, WindowControl::Font::regular});
  }
  for (const ButtonSpec& b : buttonSpecs) {
    const DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (b.startsHidden ? 0 : WS_VISIBLE);
    const TextBox at96{b.x, buttonTop, b.w, buttonHeight}, at = scaleBoxToDpi(at96, dpi);
    HWND button = createChildControl(hwnd, "BUTTON", b.text, style, at.x, at.y, at.w, at.h, b.id, lineFont);
    if (b.id == ID_DIAG_ADD_FIREWALL_RULE) firewallButtonHwnd = button;
    if (b.id == ID_DIAG_OPEN_NETWORK_SETTINGS) networkButtonHwnd = button;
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
