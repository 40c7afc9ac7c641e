// The consent prompt itself: a small topmost window that shows the service's open question and
// hands the person's answer back. Windows by nature, so it calls user32 directly and is tested
// under Wine; what it shows, what an answer does and when the question's time is up are the
// service's (service/consent_gate).
//
// The prompt lives on a thread of its own, started with the first question, so that nothing it
// does holds up the control window and the tray: closing a window may wait (Wine's X11 driver, on a
// display without a window manager, waits 2 s for one before it takes a window off the screen),
// and a command the person gives the tray meanwhile must not wait with it.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"
#include "core/task.h"
#include "core/utf8.h"
#include "shell/approval_prompt.h"
#include "shell/control_window.h"
#include "shell/program_window_win.h"
#include "shell/shell_texts.h"
#include "shell/shell_win.h"
#include "shell/tray.h"
#include "win/cursor.h"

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

// The prompt's state, on the prompt's thread only.
HWND promptHwnd;         // the open prompt, or null
HWND promptTextHwnd;     // its text
std::vector<WindowControl> promptControls;  // its text and buttons, for laying them out at its DPI
uint64_t shownQuestion;  // the question it asks; its buttons answer this one and no later one

void answer(ConsentAnswer a) {
  // The service tells the window what follows (WM_APPROVAL_CHANGED); nothing is closed here.
  if (serviceCalls.answerConsent) serviceCalls.answerConsent(shownQuestion, a);
}

// Nobody can be asked about question `id`: the gate decides what becomes of it.
void cannotShow(uint64_t id) {
  if (id && serviceCalls.answerConsent) serviceCalls.answerConsent(id, ConsentAnswer::nobodyAsked);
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
    case WM_DPICHANGED:
      followDpiChange(hwnd, promptControls, promptWidth, promptHeight, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void closePrompt() {
  if (!promptHwnd) return;
  forgetWindowTexts(promptHwnd);
  DestroyWindow(promptHwnd);  // its children go with it
  promptHwnd = promptTextHwnd = nullptr;
  promptControls.clear();
  shownQuestion = 0;
}

// In the middle of the primary screen.
POINT promptPlace(int w, int h, int) {
  const ScreenPoint at = centredOnScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), w, h);
  return {at.x, at.y};
}

HWND createPrompt(const std::string& text) {
  if (!registerProgramWindowClass(approvalWindowClass, promptProc)) return nullptr;
  // Above every other window; a task-bar button of its own, so that it can flash there.
  const OpenedWindow opened = openProgramWindow(WS_EX_TOPMOST | WS_EX_APPWINDOW, approvalWindowClass,
                                                approvalWindowTitle, WS_CAPTION | WS_SYSMENU, promptWidth,
                                                promptHeight, promptPlace);
  HWND hwnd = opened.hwnd;
  if (!hwnd) return nullptr;
  const int dpi = opened.dpi;
  const HFONT font = uiFont(UiFont::regular, dpi);
  const auto child = [&](const char* cls, const std::string& t, DWORD style, const TextBox& at96, UINT id) {
    const TextBox at = scaleBoxToDpi(at96, dpi);
    return createChildControl(hwnd, cls, t, style, at.x, at.y, at.w, at.h, id, font);
  };
  const TextBox textAt{16, 14, promptWidth - 40, textHeight};
  promptTextHwnd = child("STATIC", text, labelStyle, textAt, 0);
  promptControls = {{promptTextHwnd, textAt, TextKind::label, WindowControl::Font::regular}};
  for (const ButtonSpec& b : buttonSpecs) {
    const TextBox at{b.x, buttonTop, b.w, buttonHeight};
    promptControls.push_back({child("BUTTON", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, at, b.id),
                              at, TextKind::button, WindowControl::Font::regular});
  }
  fitControlsAtDpi(hwnd, promptControls, promptWidth, promptHeight, dpi);
  return hwnd;
}

// Brings the prompt in front. Windows lets a program take the foreground only in some cases (the
// user was not busy elsewhere, the program had the last input); when it refuses, the prompt
// flashes in the task bar and the tray says that a phone waits.
void bringToFront(HWND hwnd) {
  ShowWindow(hwnd, SW_SHOWNORMAL);
  if (SetForegroundWindow(hwnd) && GetForegroundWindow() == hwnd) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until it comes to the front
  FlashWindowEx(&flash);
  if (HWND main = hwndMain.load()) PostMessageW(main, WM_APPROVAL_UNSEEN, 0, 0);
}

// Set once start-up is past building the control window; before that a question waits for it.
std::atomic<bool> promptsStarted{false};

// The prompt's thread: not started, starting (its message window not yet made), running, or
// failed (no thread, or no message window: nobody can be asked).
enum class PromptTask { none, starting, running, failed };
std::atomic<PromptTask> promptTask{PromptTask::none};
std::atomic<HWND> promptInbox{nullptr};  // the message window WM_APPROVAL_CHANGED goes to
constexpr const char* promptInboxClass = "BramblinkApprovalInboxClass";

void showOpenConsentQuestion();

LRESULT CALLBACK inboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APPROVAL_CHANGED) {
    showOpenConsentQuestion();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Shows, updates or closes the prompt to match the open question. A prompt that cannot be made is
// reported to the gate (ConsentAnswer::nobodyAsked), which decides.
void showOpenConsentQuestion() {
  const ConsentQuestion q = serviceCalls.consentQuestion ? serviceCalls.consentQuestion() : ConsentQuestion{};
  if (!q.id) {
    closePrompt();
    return;
  }
  const std::string text = approvalPromptText(q.ip, q.mac);
  if (promptHwnd && q.id == shownQuestion) {
    setControlText(promptTextHwnd, text);  // the same phone connected again: its address may have changed
    return;
  }
  // A new question gets a new window, which comes to the front anew.
  closePrompt();
  promptHwnd = createPrompt(text);
  if (!promptHwnd) {
    cannotShow(q.id);
    return;
  }
  shownQuestion = q.id;
  bringToFront(promptHwnd);
}

void runPromptTask() {
  win::joinDisplay();  // its windows are its first contact with the display
  const auto cls = utf16Ptr(promptInboxClass);
  HWND inbox = registerProgramWindowClass(promptInboxClass, inboxProc)
                   ? CreateWindowExW(0, reinterpret_cast<const wchar_t*>(cls.get()), L"", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr)
                   : nullptr;
  promptInbox = inbox;
  promptTask = inbox ? PromptTask::running : PromptTask::failed;
  // A change of the question from now on is posted to the inbox; what was asked before is read
  // now (the gate changes the question before it tells the prompt, so nothing falls between).
  if (!inbox) {
    if (serviceCalls.consentQuestion) cannotShow(serviceCalls.consentQuestion().id);
    return;
  }
  showOpenConsentQuestion();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

void startApprovalPrompts() {
  promptsStarted = true;
  const ConsentQuestion q = serviceCalls.consentQuestion ? serviceCalls.consentQuestion() : ConsentQuestion{};
  // No window to ask with: a question that came before cannot be shown.
  if (q.id && !approvalPromptChanged()) cannotShow(q.id);
}

bool approvalPromptChanged() {
  if (!promptsStarted) return true;  // a phone came before the windows: asked once they can be
  PromptTask expected = PromptTask::none;
  if (promptTask.compare_exchange_strong(expected, PromptTask::starting)) {
    if (startTask(runPromptTask)) return true;  // it reads the question once its inbox exists
    promptTask = PromptTask::none;              // the next question tries again
    return false;
  }
  if (expected == PromptTask::starting) return true;
  if (expected == PromptTask::failed) return false;
  HWND inbox = promptInbox.load();
  return inbox && PostMessageW(inbox, WM_APPROVAL_CHANGED, 0, 0);
}

void showApprovalBalloon() {
  const ConsentQuestion q = serviceCalls.consentQuestion ? serviceCalls.consentQuestion() : ConsentQuestion{};
  if (q.id) showTrayBalloon(approvalBalloonTitle, q.ip);
}

