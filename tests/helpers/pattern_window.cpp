// A window for the screen-stream tests: covers the whole primary screen, or the rectangle given,
// with blocks of 120 pixels whose colour names the block counted from the window's top-left (red
// 15 x column, green 25 x row, blue 230 or 20 like a chequerboard), and puts the mouse cursor
// where it is told. A strip at the bottom right (the last 120 x 60 pixels; 1800..1920 x
// 1020..1080 on the primary) changes its grey every 30 ms, so that frames taken at different
// times differ.
//
//   pattern_window.exe [X Y W H]
//
// Reads lines "X Y" on stdin and moves the cursor there; answers each with "at X Y" (the position
// read back) on stdout. A line "?" is answered the same way without moving the cursor. Prints
// "ready" once the pattern is painted.
#include <windows.h>

#include <cstdio>
#include <thread>

namespace {

constexpr int block = 120;
RECT tickStrip{1800, 1020, 1920, 1080};
int tick = 0;

COLORREF blockColor(int bx, int by) {
  return RGB(15 * bx, 25 * by, (bx + by) % 2 ? 230 : 20);
}

void paint(HDC dc, const RECT& area) {
  for (int by = area.top / block; by * block < area.bottom; ++by)
    for (int bx = area.left / block; bx * block < area.right; ++bx) {
      const RECT r{bx * block, by * block, (bx + 1) * block, (by + 1) * block};
      HBRUSH brush = CreateSolidBrush(blockColor(bx, by));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
  HBRUSH grey = CreateSolidBrush(RGB(tick % 256, tick % 256, tick % 256));
  FillRect(dc, &tickStrip, grey);
  DeleteObject(grey);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(dc, ps.rcPaint);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      tick += 37;
      InvalidateRect(hwnd, &tickStrip, FALSE);
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Moves the cursor as stdin asks, one line at a time.
void followStdin() {
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    int x = 0, y = 0;
    if (line[0] != '?') {
      if (sscanf(line, "%d %d", &x, &y) != 2) continue;
      SetCursorPos(x, y);
    }
    POINT at{};
    GetCursorPos(&at);
    printf("at %ld %ld\n", static_cast<long>(at.x), static_cast<long>(at.y));
    fflush(stdout);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDPIAware();
  int x = 0, y = 0, w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (argc == 5) {
    x = _wtoi(argv[1]), y = _wtoi(argv[2]), w = _wtoi(argv[3]), h = _wtoi(argv[4]);
    tickStrip = {w - 120, h - 60, w, h};
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BramblinkPatternWindow";
  if (!RegisterClassExW(&wc)) return 3;
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Pattern", WS_POPUP, x, y, w, h, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (!hwnd) return 4;
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
  SetTimer(hwnd, 1, 30, nullptr);
  printf("ready\n");
  fflush(stdout);
  std::thread(followStdin).detach();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
