// The yardstick for the service's idle footprint: the least a Windows program with a window and
// Winsock costs under the same Wine. It registers a class, creates a hidden window, starts
// Winsock with one listening TCP socket and runs its message loop for SECONDS (0: returns at
// once, so `make bench-wine` passes through it quickly).
//
//   wine minimal_window.exe [SECONDS]
#include <winsock2.h>
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdLine, int) {
  const int seconds = _wtoi(cmdLine);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) listen(s, SOMAXCONN);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"MinimalFootprintWindow";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"minimal", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                              nullptr, instance, nullptr);
  SetTimer(hwnd, 1, static_cast<UINT>(seconds) * 1000 + 1, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageW(&msg);
  }
  DestroyWindow(hwnd);
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return 0;
}
