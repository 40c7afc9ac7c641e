// What the program's own windows share (the control window, the connection check, the consent
// prompt), Windows only: their class, with the program's icons, the arrow cursor and a light
// background; opening one at its monitor's DPI; the one font of their controls; their child
// controls and how a control's text is set. The private messages and the DPI scale, which the
// native tests see too, are in program_window.h.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/program_window.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// A user32 function that Windows before 10 (1607) lacks, looked up at run time so that the program
// still starts there; null when missing.
template <class Fn>
Fn optionalUser32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

// The DPI of the monitor `hwnd` is on. For a null window, and where Windows cannot say, the system
// DPI: the primary monitor's, where the program's windows open.
int windowDpi(HWND hwnd);

// Registers the class `className` of one of the program's windows, with `proc`. Registering a
// class that is already there changes nothing; returns whether the class is there.
bool registerProgramWindowClass(std::string_view className, WNDPROC proc);

// Where a window of `w` x `h` pixels goes when its monitor has `dpi`.
using WindowPlace = POINT (*)(int w, int h, int dpi);

// A window just opened, hidden, and the DPI it was laid out for.
struct OpenedWindow {
  HWND hwnd;  // null when it could not be made
  int dpi;
};

// Opens a top-level window of class `className` (registered), `w` x `h` pixels at 96 DPI, placed by
// `place`, hidden: at the system DPI, then, should Windows put it on a monitor of another DPI,
// sized and placed again for that one's. Its controls are laid out for the returned DPI.
OpenedWindow openProgramWindow(DWORD exStyle, std::string_view className, std::string_view title, DWORD style, int w,
                               int h, WindowPlace place);

// The one typeface of the program's controls, Segoe UI with ClearType: regular (14 pixels, weight
// 400) or bold (15 pixels, 700), at 96 DPI, scaled to `dpi`. Made once per kind and DPI and kept for
// the life of the process, so that no control is ever left with a deleted font (a window that moves
// to another DPI takes that one's; a session sees few DPIs). Each thread that makes windows keeps
// fonts of its own; 0 when it cannot be made.
enum class UiFont { regular, bold };
HFONT uiFont(UiFont kind, int dpi);

// The style of every text label of the program's windows. SS_NOPREFIX: a label shows its text as
// written, so the "&" of "Bağlantı & Kontrol", or of an application's title in the "Aktif:" line,
// is drawn rather than taken for a mnemonic that underlines the next letter.
constexpr DWORD labelStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;  // 0x50000080

// One child control of `parent` (class and text in UTF-8), with `font` set when one is given;
// 0 when it cannot be made.
HWND createChildControl(HWND parent, const char* className, const std::string& text, DWORD style, int x, int y,
                        int w, int h, UINT id, HFONT font);

// Sets the text of control `h` (nothing when null), only when it differs from what it shows: a
// control's own text is read without leaving the process, while setting it costs a trip to the
// window server and a repaint, once a second for every label of the control window. A control of a
// window laid out by fitWindowTexts has its new text measured, and the window laid out again when
// the text needs other room than the one before.
void setControlText(HWND h, const std::string& text);

// A control whose text is laid out from its measured size: its own place at the window's DPI and
// how it draws its text.
struct TextControl {
  HWND hwnd;  // null where creation failed: skipped
  TextBox place;
  TextKind kind;
};

// Lays out the texts of `window`, whose own size is `w` x `h` at 96 DPI, at `dpi` (fitTexts): every
// control's text measured in the control's own font (WM_GETFONT), the controls that need more
// room and the window made larger, up to the work area of its monitor, where the window is moved
// back inside should it reach past it; a text cut even so ends in "…" and is shown whole in a
// tooltip. Only what moved is moved, with neither a change of Z order nor of activation. The
// layout is kept for setControlText; calling this again (a new DPI) replaces it. On the thread that
// made the window (the UI thread, or the consent prompt's own).
void fitWindowTexts(HWND window, std::vector<TextControl> controls, int w, int h, int dpi);

// One child control of a program window as its window lays it out: its place at 96 DPI, how it
// draws its text, and the font it takes.
struct WindowControl {
  HWND hwnd;  // null where creation failed: skipped
  TextBox at96;
  TextKind kind;
  enum class Font { regular, bold, none } font;  // none: a picture, with no text to measure
};

// Lays out the texts of `controls` (made by their window, at their places scaled to `dpi`) with
// fitWindowTexts, the window being `w` x `h` at 96 DPI; pictures are left as they are. UI thread.
void fitControlsAtDpi(HWND window, const std::vector<WindowControl>& controls, int w, int h, int dpi);

// A program window's WM_DPICHANGED: it moved to a monitor of another DPI (the high word of
// `wParam`). The window takes the rectangle Windows suggests (`lParam`), every control its place
// and font for the new DPI, and the texts are fitted again, which may widen the window. Returns
// the new DPI. UI thread.
int followDpiChange(HWND window, const std::vector<WindowControl>& controls, int w, int h, WPARAM wParam,
                    LPARAM lParam);

// Drops what fitWindowTexts keeps for `window`, before the window is destroyed.
void forgetWindowTexts(HWND window);
