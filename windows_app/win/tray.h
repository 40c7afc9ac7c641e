// The notification-area icon and its pop-up menu, with the Win32 shapes. The real layer forwards
// to shell32 and user32; the native tests link the recording fake instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/cursor.h"  // GetCursorPos and POINT; RECT through win/gdi.h
#include "win/icon.h"
#include "win/types.h"

#ifdef _WIN32
#include <shellapi.h>
#else
struct HMENU__;
using HMENU = HMENU__*;
using UINT_PTR = uintptr_t;

// The newest form of the record; the fields from guidItem on are the ones the older forms lack.
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_APP = 0x8000;
constexpr UINT WM_USER = 0x0400;
constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_INFO = 0x10;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
#endif

// The record in its version-2 form, which ends with dwInfoFlags: what the tray is told it holds.
constexpr DWORD notifyIconDataV2Size = offsetof(NOTIFYICONDATAW, guidItem);
static_assert(notifyIconDataV2Size == (sizeof(void*) == 8 ? 952 : 936));

namespace win {

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);
HMENU CreatePopupMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL DestroyMenu(HMENU menu);
// Shows the menu at (x, y) and returns when it closes; a chosen item reaches `owner` as
// WM_COMMAND with the item's id.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL SetForegroundWindow(HWND hwnd);
// Puts a message in the queue of the window's thread and returns at once. Zero on failure.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends the window WM_TIMER with `id` as wParam every `elapseMs`, from its own message loop; a
// second call with the same id replaces the first. Zero on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);

}  // namespace win

// A menu, destroyed when the holder goes.
struct MenuHolder {
  HMENU h;
  explicit MenuHolder(HMENU menu) : h(menu) {}
  MenuHolder(const MenuHolder&) = delete;
  MenuHolder& operator=(const MenuHolder&) = delete;
  ~MenuHolder() {
    if (h) win::DestroyMenu(h);
  }
};
