// Who a top-level window is: the facts from which applications are recognised.
#pragma once

#include <string>

#include "win/types.h"

// The identity of a top-level window. UTF-8, decoded from what the system reports.
struct WindowIdentity {
  std::string title;      // window text as reported: not trimmed, not case-folded
  std::string exeName;    // file name of the owning process's image, lower-cased; empty if unknown
  std::string className;  // registered class name: not trimmed, not case-folded
};

// The identity of `hwnd`. Never fails: a field that cannot be read is empty, and a zero handle
// gives three empty fields without asking the system anything. The class and the image name of a
// window seen before, still owned by the same process, come from memory (any task may call).
WindowIdentity getWindowIdentity(HWND hwnd);

// Whether the process that owns `hwnd` runs at a higher integrity level than this program (an
// elevated program such as Task Manager, an installer or an administrator's console, or one of
// the system's): Windows then drops the input this program injects while that window is in front,
// and says nothing of it. A process that cannot be opened or whose level cannot be read counts as
// higher; no window, a window that has gone, or one of this program's own does not. The answer is
// remembered while the same process owns the window (any task may call).
bool windowOutranksUs(HWND hwnd);

// Forgets every window's remembered class and image name, and integrity.
void forgetWindowFacts();

// The file name of process `pid`'s image, lower-cased ("porthold.exe"); empty when it cannot be
// read.
std::string exeNameOfProcess(DWORD pid);
