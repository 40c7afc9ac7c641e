#include "shell/control_window.h"
#include "shell/shell_win.h"
#include "service/state.h"
#include "win/utf16.h"

namespace {

LRESULT CALLBACK controlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    ShowWindow(hwnd, SW_HIDE);  // closing only hides; quitting is explicit
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// For now the window only exists, hidden, under its registered class, so that context
// detection and the message loop have it.
void createControlWindow(HINSTANCE instance) {
  const auto className = utf16Ptr("BramblinkControlWindowClass");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = controlWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className.get();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!RegisterClassExW(&wc)) return;
  const auto title = utf16Ptr("Bramblink");
  HWND hwnd = CreateWindowExW(0, className.get(), title.get(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr, instance, nullptr);
  hwndMain = hwnd;
}

void refreshControlWindowUI() {}
