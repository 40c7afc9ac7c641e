// The consent prompt itself: a small topmost window on the UI thread that shows the service's open
// question and hands the answer back. Windows by nature, so it calls user32 directly and is tested
// under Wine; what it shows and what an answer does are the service's (service/consent_gate).
#include <atomic>
#include <string>

#include "core/state.h"
#include "core/utf8.h"
#include "shell/approval_prompt.h"
#include "shell/control_window.h"
#include "shell/program_window_win.h"
#include "shell/shell_texts.h"
#include "shell/shell_win.h"
#include "shell/tray.h"

namespace {

constexpr const char* approvalWindowTitle = "Bramblink • Yeni Telefon";

// One button of the prompt; coordinates in client pixels at 96 DPI.
struct ButtonSpec {
  const char* text;
  UINT id;
  int x, w;
};
constexpr ButtonSpec buttonSpecs[] = {
    {"İzin Ver", ID_APPROVE_ONCE, 16, 110},
    {"Her Zaman İzin Ver", ID_APPROVE_ALWAYS, 134, 150},
    {"Reddet", ID_APPROVE_REFUSE, 292, 110},
};
constexpr int promptWidth = 430, promptHeight = 170;
constexpr int textHeight = 50, buttonTop = 78, buttonHeight = 32;

// The prompt's state, UI thread only.
HWND promptHwnd;         // the open prompt, or null
HWND promptTextHwnd;     // its text
uint64_t shownQuestion;  // the question it asks; its buttons answer this one and no later one
HFONT promptFont;

// The open question is checked for its time limit this often while the prompt is open.
constexpr UINT_PTR expiryTimer = 1;
constexpr UINT expiryCheckMs = 1000;

void answer(ConsentAnswer a) {
  // The service tells the window what follows (WM_APPROVAL_CHANGED); nothing is closed here.
  if (serviceCalls.answerConsent) serviceCalls.answerConsent(shownQuestion, a);
}

LRESULT CALLBACK promptProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ID_APPROVE_ONCE:
          answer(ConsentAnswer::allowOnce);
          break;
        case ID_APPROVE_ALWAYS:
          answer(ConsentAnswer::allowAlways);
          break;
        case ID_APPROVE_REFUSE:
          answer(ConsentAnswer::refuse);
          break;
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      answer(ConsentAnswer::refuse);  // closing says no
      return 0;
    case WM_TIMER:
      if (serviceCalls.expireConsentQuestion) serviceCalls.expireConsentQuestion();
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void closePrompt() {
  if (!promptHwnd) return;
  KillTimer(promptHwnd, expiryTimer);
  DestroyWindow(promptHwnd);  // its children go with it
  promptHwnd = promptTextHwnd = nullptr;
  shownQuestion = 0;
}

HWND createPrompt(const std::string& text) {
  HINSTANCE hInst = GetModuleHandleW(nullptr);
  const auto className = utf16Ptr(approvalWindowClass);
  if (!registerProgramWindowClass(approvalWindowClass, promptProc)) return nullptr;
  const int dpi = systemDpi();
  const auto s = [dpi](int px) { return scaleToDpi(px, dpi); };
  if (!promptFont) {
    const auto face = utf16Ptr("Segoe UI");
    promptFont = CreateFontW(s(-14), 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, face.get());
  }
  // In the middle of the primary screen, above every other window; a task-bar button of its own,
  // so that it can flash there.
  const int w = s(promptWidth), h = s(promptHeight);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  const auto title = utf16Ptr(approvalWindowTitle);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, className.get(), title.get(), WS_CAPTION | WS_SYSMENU,
                              x, y, w, h, nullptr, nullptr, hInst, nullptr);
  if (!hwnd) return nullptr;
  const auto child = [&](const char* cls, const std::string& t, DWORD style, int cx, int cy, int cw, int ch, UINT id) {
    return createChildControl(hwnd, cls, t, style, s(cx), s(cy), s(cw), s(ch), id, promptFont);
  };
  promptTextHwnd = child("STATIC", text, WS_CHILD | WS_VISIBLE, 16, 14, promptWidth - 40, textHeight, 0);
  for (const ButtonSpec& b : buttonSpecs)
    child("BUTTON", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, b.x, buttonTop, b.w, buttonHeight,
          b.id);
  SetTimer(hwnd, expiryTimer, expiryCheckMs, nullptr);
  return hwnd;
}

// Brings the prompt in front. Windows lets a program take the foreground only in some cases (the
// user was not busy elsewhere, the program had the last input); when it refuses, the prompt
// flashes in the task bar and the tray says that a phone waits.
void bringToFront(HWND hwnd, const std::string& ip) {
  ShowWindow(hwnd, SW_SHOWNORMAL);
  if (SetForegroundWindow(hwnd) && GetForegroundWindow() == hwnd) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until it comes to the front
  FlashWindowEx(&flash);
  showTrayBalloon(approvalBalloonTitle, ip);
}

// Set once start-up is past building the control window; before that a question waits for it.
std::atomic<bool> promptsStarted{false};

}  // namespace

void startApprovalPrompts() {
  promptsStarted = true;
  approvalPromptChanged();
}

void approvalPromptChanged() {
  if (!promptsStarted) return;  // a phone came before the window: asked once it exists
  HWND main = hwndMain.load();
  if (main && PostMessageW(main, WM_APPROVAL_CHANGED, 0, 0)) return;
  // No window to ask with: nobody can say yes.
  if (!serviceCalls.consentQuestion) return;
  if (const ConsentQuestion q = serviceCalls.consentQuestion(); q.id) serviceCalls.answerConsent(q.id, ConsentAnswer::refuse);
}

void syncApprovalPrompt() {
  const ConsentQuestion q = serviceCalls.consentQuestion ? serviceCalls.consentQuestion() : ConsentQuestion{};
  if (!q.id) {
    closePrompt();
    return;
  }
  const std::string text = approvalPromptText(q.ip, q.mac);
  if (promptHwnd && q.id == shownQuestion) {
    // The same phone connected again: its address may have changed.
    const auto wide = utf16Ptr(text);
    if (promptTextHwnd) SetWindowTextW(promptTextHwnd, wide.get());
    return;
  }
  // A new question gets a new window, which comes to the front anew.
  closePrompt();
  promptHwnd = createPrompt(text);
  if (!promptHwnd) {
    // Nobody can be asked: the question counts as refused, and the next one is tried.
    serviceCalls.answerConsent(q.id, ConsentAnswer::refuse);
    return;
  }
  shownQuestion = q.id;
  bringToFront(promptHwnd, q.ip);
}
