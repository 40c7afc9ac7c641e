// A window for the system tests: registers the class it is given, opens a visible top-level
// window with the given title, brings it to the foreground and runs until it is ended.
// Texts arrive hex-encoded UTF-8, so that any title survives the trip through command lines.
//
//   test_window.exe CLASS_HEX TITLE_HEX
//
// Copied under another name (chrome.exe, photoshop.exe) it also stands for that executable.
#include <windows.h>

#include <string>

#include "hex_arg.h"
#include "core/utf8.h"

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const auto className = utf16Ptr(fromHex(argv[1]));
  const auto title = utf16Ptr(fromHex(argv[2]));
  if (!className || !title) return 2;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = reinterpret_cast<LPCWSTR>(className.get());
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  if (!RegisterClassExW(&wc)) return 3;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, reinterpret_cast<LPCWSTR>(title.get()), WS_OVERLAPPEDWINDOW,
                              100, 100, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 4;
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
