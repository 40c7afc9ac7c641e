#include "shell/program_window_win.h"

#include <cwchar>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "core/state.h"
#include "core/utf8.h"

namespace {

// The primary monitor's DPI, which the system's DPI-aware programs open their windows at.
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

}  // namespace

int windowDpi(HWND hwnd) {
  static const auto getDpiForWindow = optionalUser32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  const int dpi = hwnd && getDpiForWindow ? static_cast<int>(getDpiForWindow(hwnd)) : 0;
  return dpi > 0 ? dpi : systemDpi();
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

OpenedWindow openProgramWindow(DWORD exStyle, std::string_view className, std::string_view title, DWORD style, int w,
                               int h, WindowPlace place) {
  const auto cls = utf16Ptr(className);
  const auto caption = utf16Ptr(title);
  int dpi = windowDpi(nullptr);
  POINT at = place(scaleToDpi(w, dpi), scaleToDpi(h, dpi), dpi);
  HWND hwnd = CreateWindowExW(exStyle, cls.get(), caption.get(), style, at.x, at.y, scaleToDpi(w, dpi),
                              scaleToDpi(h, dpi), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return {nullptr, dpi};
  if (const int own = windowDpi(hwnd); own != dpi) {
    dpi = own;
    at = place(scaleToDpi(w, dpi), scaleToDpi(h, dpi), dpi);
    SetWindowPos(hwnd, nullptr, at.x, at.y, scaleToDpi(w, dpi), scaleToDpi(h, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return {hwnd, dpi};
}

HFONT uiFont(UiFont kind, int dpi) {
  static std::map<std::pair<UiFont, int>, HFONT> made;
  HFONT& font = made[{kind, dpi}];
  if (!font) {
    const bool bold = kind == UiFont::bold;
    font = CreateFontW(scaleToDpi(bold ? -15 : -14, dpi), 0, 0, 0, bold ? 700 : 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                       CLEARTYPE_QUALITY, 0, L"Segoe UI");
  }
  return font;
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

void setControlText(HWND h, const std::string& text) {
  if (!h) return;
  const auto wide = utf16Ptr(text);  // null for a text holding a NUL: set as empty, as Windows does
  const wchar_t* wanted = wide ? reinterpret_cast<const wchar_t*>(wide.get()) : L"";
  const std::size_t length = std::wcslen(wanted);
  // Room for one unit more than wanted: a longer text shown reads back longer, never as equal.
  wchar_t small[256];
  std::vector<wchar_t> large(length + 2 > std::size(small) ? length + 2 : 0);
  wchar_t* shown = large.empty() ? small : large.data();
  const int room = static_cast<int>(large.empty() ? std::size(small) : large.size());
  const int n = GetWindowTextW(h, shown, room);
  if (n == static_cast<int>(length) && std::wmemcmp(shown, wanted, length) == 0) return;
  SetWindowTextW(h, wide.get());
}
