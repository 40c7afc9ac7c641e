// A window for the system tests that writes down the input it receives, one line per message,
// to the file it is given (appending, flushed at once):
//   KEYDOWN 11, KEYUP 11, SYSKEYDOWN 12, SYSKEYUP 12   virtual-key code in hex, then " ext" when
//                                                    the extended-key bit (lParam bit 24) is set
//   CHAR 0130                                        one UTF-16 unit in hex
//   LBUTTONDOWN, LBUTTONUP, RBUTTONDOWN, RBUTTONUP
//   WHEEL -120 ctrl, HWHEEL 36                       signed delta, "ctrl" when Ctrl was held
//   cursor 511,500                                   the system cursor, whenever it changed
//   ready, minimised, restored, activated            its own window's life
//
//   input_recorder.exe LOG_PATH_HEX [TITLE_HEX [min]]
//
// Without "min" the window covers the primary screen, so that every mouse event lands in it;
// with "min" it is a small window that minimises itself once it is ready (to be brought back by
// the service). Texts arrive hex-encoded UTF-8, so that any path survives the command line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "hex_arg.h"
#include "core/utf8.h"

namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;
POINT lastCursor{-100000, -100000};
bool wasMinimised = false;

void note(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(logFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void noteKey(const char* what, WPARAM vk, LPARAM lParam) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %02X%s", what, static_cast<unsigned>(vk), (lParam & (1 << 24)) ? " ext" : "");
  note(buf);
}

void noteCursor() {
  POINT p;
  if (!GetCursorPos(&p) || (p.x == lastCursor.x && p.y == lastCursor.y)) return;
  lastCursor = p;
  note("cursor " + std::to_string(p.x) + "," + std::to_string(p.y));
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN: noteKey("KEYDOWN", wParam, lParam); return 0;
    case WM_KEYUP: noteKey("KEYUP", wParam, lParam); return 0;
    // Not handed on: the default handling of Alt would open the window menu and Alt+Esc would
    // switch windows, which would take the keys that follow away from this window.
    case WM_SYSKEYDOWN: noteKey("SYSKEYDOWN", wParam, lParam); return 0;
    case WM_SYSKEYUP: noteKey("SYSKEYUP", wParam, lParam); return 0;
    case WM_SYSCHAR: return 0;
    case WM_CHAR: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "CHAR %04X", static_cast<unsigned>(wParam & 0xFFFF));
      note(buf);
      return 0;
    }
    case WM_LBUTTONDOWN: note("LBUTTONDOWN"); return 0;
    case WM_LBUTTONUP: note("LBUTTONUP"); return 0;
    case WM_RBUTTONDOWN: note("RBUTTONDOWN"); return 0;
    case WM_RBUTTONUP: note("RBUTTONUP"); return 0;
    case WM_MBUTTONDOWN: note("MBUTTONDOWN"); return 0;
    case WM_MBUTTONUP: note("MBUTTONUP"); return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const int delta = static_cast<short>(HIWORD(wParam));
      note(std::string(msg == WM_MOUSEWHEEL ? "WHEEL " : "HWHEEL ") + std::to_string(delta) +
           ((LOWORD(wParam) & MK_CONTROL) ? " ctrl" : ""));
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_TIMER: noteCursor(); return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        wasMinimised = true;
        note("minimised");
      } else if (wParam == SIZE_RESTORED && wasMinimised) {
        wasMinimised = false;
        note("restored");
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) note("activated");
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const auto path = utf16Ptr(fromHex(argv[1]));
  const auto title = utf16Ptr(argc > 2 ? fromHex(argv[2]) : std::string("Input recorder"));
  const bool minimise = argc > 3 && std::wstring(argv[3]) == L"min";
  if (!path || !title) return 2;
  logFile = CreateFileW(reinterpret_cast<LPCWSTR>(path.get()), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (logFile == INVALID_HANDLE_VALUE) return 3;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BramblinkInputRecorder";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!RegisterClassExW(&wc)) return 4;
  HWND hwnd = minimise ? CreateWindowExW(0, wc.lpszClassName, reinterpret_cast<LPCWSTR>(title.get()),
                                         WS_OVERLAPPEDWINDOW, 200, 200, 400, 300, nullptr, nullptr, wc.hInstance,
                                         nullptr)
                       : CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, reinterpret_cast<LPCWSTR>(title.get()),
                                         WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                         GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 5;
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  SetTimer(hwnd, 1, 20, nullptr);
  noteCursor();
  note("ready");
  if (minimise) ShowWindow(hwnd, SW_MINIMIZE);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CloseHandle(logFile);
  return 0;
}
