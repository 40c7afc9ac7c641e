#include "shell/program_window_win.h"

#include "core/state.h"
#include "core/utf8.h"

int systemDpi() {
  static const auto getDpiForSystem = optionalUser32Function<UINT(WINAPI*)()>("GetDpiForSystem");
  if (getDpiForSystem) return static_cast<int>(getDpiForSystem());
  int dpi = 0;
  if (HDC screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : 96;
}

bool registerProgramWindowClass(std::string_view className, WNDPROC proc) {
  // One brush for every class, for the life of the process.
  static const HBRUSH background = CreateSolidBrush(RGB(246, 244, 244));
  const auto name = utf16Ptr(className);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = hAppIcon;
  wc.hIconSm = hSmallIcon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = background;
  wc.lpszClassName = name.get();
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND createChildControl(HWND parent, const char* className, const std::string& text, DWORD style, int x, int y,
                        int w, int h, UINT id, HFONT font) {
  const auto cls = utf16Ptr(className);
  const auto wide = utf16Ptr(text);
  HWND child = CreateWindowExW(0, cls.get(), wide.get(), style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (child && font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return child;
}
