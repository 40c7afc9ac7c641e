// The fake's keyboard, mouse, cursor setting, window activation and process starts (reading the
// cursor and the screen size are fake_gdi's, the foreground is fake_window's). Everything
// else the program asks of them, and every pause (through fakeSleep's hook), lands in one ordered
// event log, so a test reads a command's whole effect as one list:
//   "Ctrl down", "sleep 12", "Z down", "Z up", "WHEEL 0xffffff88", "type U+0130",
//   "SetCursorPos 100,200", "ShowWindow 4096 9", "CreateProcessW ...", "ShellExecuteExW ...".
// A call whose arguments break the conventions of the input layer (a key without its scan code or
// with the wrong extended flag, extra information, movement in mouse_event, a malformed SendInput
// record) is logged in full instead, so it can never match an expected event; a navigation key
// sent without its extended flag is logged as the keypad key Windows takes it for ("Keypad6 down"
// with NumLock on, "KeypadLeft down" with it off). A lone Alt press and release with the same
// window in front opens that window's menu: "menu opened in 4096".
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/input.h"

struct FakeInput {
  std::mutex mu;
  std::vector<std::string> events;

  std::set<HWND> minimised;  // windows IsIconic reports as minimised
  // Windows drops injected input, as it does while an elevated window is in front: SendInput takes
  // none of its records (returns 0), keybd_event and mouse_event have no effect; nothing is logged.
  bool refusesInput = false;
  // SendInput inserts at most this many of one call's records and returns that count, as Windows
  // does when it stops partway ("returns the number of events that it successfully inserted";
  // another thread's blocked input or a switch of the input desktop stops it: SendInput,
  // learn.microsoft.com). 0: no limit.
  UINT sendInputTakesAtMost = 0;
  bool numLockOn = true;  // as on most desktop PCs, where the firmware turns it on at boot

  // Process starts: the command lines given to CreateProcessW and the files given to
  // ShellExecuteExW, also in the log.
  std::vector<std::string> commandLines;
  std::vector<std::string> applicationNames;  // "" when null
  std::vector<std::string> shellFiles;
  std::vector<std::string> shellParameters;  // of the starts that had parameters (elevated ones)
  bool startsFail = false;
  // Starts with "runas": the person answers Windows' prompt with "No" (FALSE, ERROR_CANCELLED),
  // else the elevated copy runs this (with the file and parameters it was given) and its result is
  // the copy's exit code; without it the copy exits with 0.
  bool elevationRefused = false;
  std::function<DWORD(const std::string& file, const std::string& parameters)> elevatedCopy;
};
extern FakeInput& fakeInput;

// Clears the log and the scripted state and hooks the pauses into the log.
void resetFakeInput();

// False when the calling thread may use the pointer and input now. The test program's main thread
// counts as joined to the display, as the UI thread joins first thing; any other thread must call
// win::joinDisplay before it sends input, reads or moves the pointer, or asks which window is in
// front or a window's title, class or owner; else the call is logged as "<call> from a thread that
// did not join the display", this returns true, and the fake of `call` must then have no effect.
bool fakeOffDisplay(const char* call);

// Adds an event to the log, for the fakes of other calls whose order against the input matters
// (the foreground change).
void logFakeInputEvent(std::string event);

// Clears the log only, keeping the scripted cursor, screen and windows.
void clearFakeInputEvents();

// Whether the Alt key is held down by the program's own input (for the foreground rule).
bool fakeAltIsDown();

// The log so far.
std::vector<std::string> fakeInputEvents();

// The log entry for a key: "Ctrl", "Shift", "Alt", "Win", "Esc", "Enter", "Left", "VolUp", ...;
// letters and digits as themselves; anything else as its hex code.
std::string fakeKeyName(BYTE vk);
