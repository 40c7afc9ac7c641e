#include "win/cursor.h"

namespace win {

namespace {

HANDLE displayTurn() {
  // Never closed: a thread may still be ending with it at quit.
  static const HANDLE turn = CreateMutexW(nullptr, FALSE, nullptr);
  return turn;
}

}  // namespace

void joinDisplay() {
  // Tasks join where they first need the display, which may be in a loop: once is enough.
  thread_local bool joined = false;
  if (joined) return;
  joined = true;
  // WAIT_ABANDONED also gives the turn: the last holder ended, as holdDisplayTurnUntilThreadEnds intends.
  WaitForSingleObject(displayTurn(), INFINITE);
  // The thread's first contact with the display. Not the pointer's position: Wine answers that
  // from its own record while the pointer moves, so the display is met only later, off turn.
  // A key's lookup always asks the display driver.
  ::VkKeyScanW(L'a');
  ReleaseMutex(displayTurn());
}

void holdDisplayTurnUntilThreadEnds() { WaitForSingleObject(displayTurn(), INFINITE); }

BOOL GetCursorPos(POINT* pt) { return ::GetCursorPos(pt); }
BOOL GetCursorInfo(CURSORINFO* info) { return ::GetCursorInfo(info); }
BOOL GetIconInfo(HICON icon, ICONINFO* info) { return ::GetIconInfo(icon, info); }
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags) {
  return ::DrawIconEx(hdc, x, y, icon, cx, cy, step, flickerFree, flags);
}

}  // namespace win
