#include "shell/program_window_win.h"

#include <commctrl.h>

#include <algorithm>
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

// What fitWindowTexts keeps of a window, on the thread that made the window (the UI thread, or the
// consent prompt's own): only that thread measures, sets and forgets its windows' texts.
struct WindowTexts {
  std::vector<TextControl> controls;
  std::vector<TextBox> needs;  // what each text needed when last measured
  std::vector<TextBox> shown;  // where each control is
  std::vector<bool> tipped;    // the control has a tool in the tooltip
  int w, h, dpi;               // the window's own size at 96 DPI, and its DPI
  HWND tooltip;                // made when a first text is cut
};
thread_local std::map<HWND, WindowTexts> laidOut;

std::string controlText(HWND h) {
  const int length = GetWindowTextLengthW(h);
  if (length <= 0) return "";
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
  const int n = GetWindowTextW(h, text.data(), length + 1);
  return utf8FromUtf16(reinterpret_cast<const WCHAR*>(text.data()), static_cast<std::size_t>(n > 0 ? n : 0));
}

// What `text` needs in control `c`, in the control's own font. What cannot be measured needs
// nothing ({0, 0}), so its control keeps its place.
TextBox needOf(const TextControl& c, const std::string& text, int dpi) {
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(c.hwnd, WM_GETFONT, 0, 0));
  return measureControlText(font, text, c.kind, c.place, dpi);
}

// The tooltip that shows the cut texts of `window` whole: a tool per cut control over its
// rectangle in the window (labels let the mouse through to their window).
HWND tooltipOf(HWND window, WindowTexts& t) {
  if (t.tooltip) return t.tooltip;
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  t.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (t.tooltip) SendMessageW(t.tooltip, TTM_SETMAXTIPWIDTH, 0, scaleToDpi(600, t.dpi));
  return t.tooltip;
}

void setTip(HWND window, WindowTexts& t, std::size_t i, bool cut) {
  if (!cut && !t.tipped[i]) return;
  HWND tip = tooltipOf(window, t);
  if (!tip) return;
  const std::string text = cut ? controlText(t.controls[i].hwnd) : "";
  const auto wide = utf16Ptr(text);
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;  // understood by every version of the common controls
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = window;
  tool.uId = i + 1;
  if (t.tipped[i]) SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  t.tipped[i] = false;
  if (!cut) return;
  const TextBox& b = t.shown[i];
  tool.rect = {b.x, b.y, b.x + b.w, b.y + b.h};
  tool.lpszText = reinterpret_cast<LPWSTR>(wide.get());
  t.tipped[i] = SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
}

// Lays the window out for what its texts need now: moves the controls whose rectangle changed and
// sizes the window, nothing else.
void applyTexts(HWND window, WindowTexts& t) {
  RECT outer{}, client{};
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return;
  const int frameW = (outer.right - outer.left) - client.right, frameH = (outer.bottom - outer.top) - client.bottom;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) work = monitor.rcWork;
  std::vector<TextBox> places;
  for (const TextControl& c : t.controls) places.push_back(c.place);
  const FittedTexts fitted =
      fitTexts(places, t.needs, scaleToDpi(t.w, t.dpi) - frameW, scaleToDpi(t.h, t.dpi) - frameH,
               (work.right - work.left) - frameW, (work.bottom - work.top) - frameH);
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    const TextControl& c = t.controls[i];
    const TextBox& b = fitted.boxes[i];
    if (!(b == t.shown[i])) {
      SetWindowPos(c.hwnd, nullptr, b.x, b.y, b.w, b.h, SWP_NOZORDER | SWP_NOACTIVATE);
      t.shown[i] = b;
    }
    if (c.kind == TextKind::label) {
      // A label cut short ends in "…"; one that fits keeps the style it was made with.
      const LONG style = GetWindowLongW(c.hwnd, GWL_STYLE);
      const LONG wanted = fitted.cut[i] ? (style | SS_ENDELLIPSIS) : (style & ~SS_ENDELLIPSIS);
      if (wanted != style) {
        SetWindowLongW(c.hwnd, GWL_STYLE, wanted);
        InvalidateRect(c.hwnd, nullptr, TRUE);
      }
    }
    setTip(window, t, i, fitted.cut[i]);
  }
  const int w = fitted.clientW + frameW, h = fitted.clientH + frameH;
  if (w == outer.right - outer.left && h == outer.bottom - outer.top) return;
  // Larger, it stays where it was unless that would reach past the work area.
  LONG x = outer.left, y = outer.top;
  if (x + w > work.right) x = work.right - w > work.left ? work.right - w : work.left;
  if (y + h > work.bottom) y = work.bottom - h > work.top ? work.bottom - h : work.top;
  SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Control `h`'s text changed to `text`: measured again, and its window laid out again if it needs
// other room.
void textChanged(HWND h, const std::string& text) {
  HWND window = GetParent(h);
  const auto it = laidOut.find(window);
  if (it == laidOut.end()) return;
  WindowTexts& t = it->second;
  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    if (t.controls[i].hwnd != h) continue;
    TextBox need = needOf(t.controls[i], text, t.dpi);
    if (IsWindowVisible(window)) {
      // While the window is up its controls only grow: a line whose figures change every second
      // ("Aktif: ... CPU: 9%" becoming 10%) must not make the window twitch by a digit's width.
      // Hidden, it follows the texts exactly, so it opens again no larger than they need.
      need.w = std::max(need.w, t.needs[i].w);
      need.h = std::max(need.h, t.needs[i].h);
    }
    const bool cut = t.tipped[i];
    if (need == t.needs[i] && !cut) return;
    t.needs[i] = need;
    applyTexts(window, t);
    return;
  }
}

}  // namespace

void fitWindowTexts(HWND window, std::vector<TextControl> controls, int w, int h, int dpi) {
  if (!window) return;
  std::erase_if(controls, [](const TextControl& c) { return !c.hwnd; });
  WindowTexts& t = laidOut[window];
  for (std::size_t i = 0; i < t.tipped.size(); ++i) setTip(window, t, i, false);
  t.controls = std::move(controls);
  t.w = w;
  t.h = h;
  t.dpi = dpi;
  t.needs.clear();
  t.shown.clear();
  for (const TextControl& c : t.controls) {
    t.needs.push_back(needOf(c, controlText(c.hwnd), dpi));
    t.shown.push_back(c.place);  // where the caller put it
  }
  t.tipped.assign(t.controls.size(), false);
  applyTexts(window, t);
}

void forgetWindowTexts(HWND window) { laidOut.erase(window); }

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
  // Each thread that makes windows keeps fonts of its own: two threads at most, one pair each.
  static thread_local std::map<std::pair<UiFont, int>, HFONT> made;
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
  textChanged(h, wide ? text : std::string());
}

namespace {

HFONT fontAtDpi(WindowControl::Font f, int dpi) {
  return f == WindowControl::Font::none ? nullptr : uiFont(f == WindowControl::Font::bold ? UiFont::bold : UiFont::regular, dpi);
}

}  // namespace

void fitControlsAtDpi(HWND window, const std::vector<WindowControl>& controls, int w, int h, int dpi) {
  std::vector<TextControl> texts;
  for (const WindowControl& c : controls)
    if (c.font != WindowControl::Font::none) texts.push_back({c.hwnd, scaleBoxToDpi(c.at96, dpi), c.kind});
  fitWindowTexts(window, std::move(texts), w, h, dpi);
}

int followDpiChange(HWND window, const std::vector<WindowControl>& controls, int w, int h, WPARAM wParam,
                    LPARAM lParam) {
  const int dpi = HIWORD(wParam);
  for (const WindowControl& c : controls) {
    if (!c.hwnd) continue;
    const TextBox at = scaleBoxToDpi(c.at96, dpi);
    MoveWindow(c.hwnd, at.x, at.y, at.w, at.h, TRUE);
    if (const HFONT font = fontAtDpi(c.font, dpi)) SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  const RECT* r = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
  fitControlsAtDpi(window, controls, w, h, dpi);
  return dpi;
}
