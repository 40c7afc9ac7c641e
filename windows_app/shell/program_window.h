// What the program's own windows share and the native tests see too: the private messages they
// are sent, numbered in one table, the scale from sizes at 96 DPI to a window's DPI, and how the
// controls' texts are measured and laid out so that each shows whole. The Windows-only rest
// (class, fonts, child controls, setting texts) is in program_window_win.h.
#pragma once

#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/tray.h"

// The program's private window messages, one numbering for every window: they go to windows of
// classes of the program's own (the control window; WM_APPROVAL_CHANGED to the consent prompt's
// message window), so they take the ids after WM_USER. The tray callback's value is fixed
// (0x401); a new message takes the next free id here.
enum ProgramMessage : UINT {
  // The tray icon's callback: the low word of lParam is the mouse message.
  WM_TRAYICON = WM_USER + 1,
  // A finished connection check: wParam the CheckReason, lParam a CheckResult* that the receiver
  // owns (shell/connection_check.h).
  WM_CONNECTION_CHECKED = WM_USER + 2,
  // The consent gate's open question changed; the prompt follows it (shell/approval_prompt.h).
  // Posted to the prompt's own message window.
  WM_APPROVAL_CHANGED = WM_USER + 3,
  // A phone's input was held back for an elevated window in front, at the start of a burst: the
  // tray shows its balloon (shell/session_watch.h).
  WM_INPUT_HELD = WM_USER + 4,
  // The prompt could not come to the front: the tray says that a phone waits (the control window
  // owns the tray icon).
  WM_APPROVAL_UNSEEN = WM_USER + 5,
  // The elevated copy that adds the firewall's rules ended (wParam: its FirewallRulesOutcome); to
  // the check's window.
  WM_FIREWALL_RULES_DONE = WM_USER + 6,
};

// `px` pixels at 96 DPI as pixels at `dpi`, rounded to the nearest (halves away from zero), as
// Windows' MulDiv rounds. Every size of the program's windows, controls and fonts is given at
// 96 DPI and scaled with this to the DPI of the window's monitor.
int scaleToDpi(int px, int dpi);

// A control's rectangle in client pixels, or a text's extent (x and y 0).
struct TextBox {
  int x, y, w, h;
  bool operator==(const TextBox&) const = default;
};

// A rectangle given at 96 DPI, every side scaled to `dpi` (scaleToDpi).
TextBox scaleBoxToDpi(const TextBox& at96, int dpi);

// The top-left corner of a `w` x `h` window in the middle of a `screenW` x `screenH` screen, never
// off its left or top edge (a window larger than the screen keeps its title bar reachable).
struct ScreenPoint {
  int x, y;
  bool operator==(const ScreenPoint&) const = default;
};
ScreenPoint centredOnScreen(int screenW, int screenH, int w, int h);

// How a control draws its text: a label (a left-aligned static) breaks its lines between words at
// its width; a push button draws one line inside its frame.
enum class TextKind { label, button };

// The room `text` needs in a control of `kind` placed at `place`, drawn in `font` at `dpi`: measured
// as the control draws it (DrawTextW in a screen DC; "&" as written in a label, as the mnemonic
// prefix in a button). A label's text measured broken at its width when it fits there, else whole on
// its lines; a button's with the margins its frame takes. {0, 0} when Windows cannot measure.
TextBox measureControlText(HFONT font, const std::string& text, TextKind kind, const TextBox& place, int dpi);

// Where the controls of a window go once their texts are measured, and the window's client size.
struct FittedTexts {
  std::vector<TextBox> boxes;  // in the order of the places
  std::vector<bool> cut;       // the text does not fit even so: it ends in "…", whole in a tooltip
  int clientW, clientH;
  bool operator==(const FittedTexts&) const = default;
};

// The layout rule of the program's windows. `places` are the controls' own rectangles in a client
// area of `clientW` x `clientH`, `needs` what their texts need (measureControlText). A control
// whose text fits keeps its place exactly; one that does not grows to the need, and the controls
// after it (to its right on its row, below it in its column) move by as much, so nothing overlaps
// that did not. The client area grows to hold every control with the margin it had at the right
// and bottom, up to `maxW` x `maxH` (the monitor's work area): beyond that the controls that grew
// give back what is too much, and those left short of their need are cut.
FittedTexts fitTexts(const std::vector<TextBox>& places, const std::vector<TextBox>& needs, int clientW, int clientH,
                     int maxW, int maxH);
