#include "win/input.h"

namespace win {

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) { ::keybd_event(vk, scan, flags, extraInfo); }
UINT MapVirtualKeyW(UINT code, UINT mapType) { return ::MapVirtualKeyW(code, mapType); }
void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
  ::mouse_event(flags, dx, dy, data, extraInfo);
}
UINT SendInput(UINT count, INPUT* inputs, int size) { return ::SendInput(count, inputs, size); }
BOOL SetCursorPos(int x, int y) { return ::SetCursorPos(x, y); }

}  // namespace win
