// Synthesised keyboard and mouse input and setting the cursor, with the Win32 shapes. Reading the
// cursor (GetCursorPos, POINT) lives in win/cursor.h and the screen size (GetSystemMetrics) in
// win/display.h. The real layer forwards to user32; the native tests link the recording fake
// instead.
#pragma once

#include <cstddef>

#include "win/cursor.h"
#include "win/display.h"
#include "win/types.h"

#ifndef _WIN32
using ULONG_PTR = uintptr_t;

struct KEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct MOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

// The SDK record: a type tag and a union whose largest member (the mouse record) sets the size.
struct INPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
};

constexpr DWORD INPUT_KEYBOARD = 1;
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
constexpr DWORD MOUSEEVENTF_HWHEEL = 0x1000;

constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SNAPSHOT = 0x2C;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_APPS = 0x5D;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F5 = 0x74;
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_RCONTROL = 0xA3;
constexpr BYTE VK_RMENU = 0xA5;
constexpr BYTE VK_VOLUME_MUTE = 0xAD;
constexpr BYTE VK_VOLUME_DOWN = 0xAE;
constexpr BYTE VK_VOLUME_UP = 0xAF;
constexpr BYTE VK_OEM_COMMA = 0xBC;
constexpr BYTE VK_OEM_PERIOD = 0xBE;
constexpr BYTE VK_OEM_2 = 0xBF;

constexpr UINT MAPVK_VK_TO_VSC = 0;
#endif

// The flat 40-byte keyboard record that Unicode typing hands to SendInput on 64-bit Windows.
static_assert(sizeof(void*) != 8 || sizeof(INPUT) == 40, "INPUT is 40 bytes on 64-bit Windows");
static_assert(sizeof(void*) != 8 || offsetof(INPUT, ki) == 8, "the keyboard record starts at offset 8");

namespace win {

// flags: 0 for a press, KEYEVENTF_KEYUP for a release, each with KEYEVENTF_EXTENDEDKEY for a key
// of the extended set; scan: the key's scan code in the current layout (MapVirtualKeyW).
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo);
// With MAPVK_VK_TO_VSC: the scan code of virtual key `code` in the current keyboard layout, without
// the extended prefix; 0 when the layout has none.
UINT MapVirtualKeyW(UINT code, UINT mapType);
// data: the wheel amount as the 32-bit two's-complement pattern of a signed value.
void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo);
// Injects `count` records of `size` bytes each; returns how many were injected.
UINT SendInput(UINT count, INPUT* inputs, int size);
BOOL SetCursorPos(int x, int y);

}  // namespace win
