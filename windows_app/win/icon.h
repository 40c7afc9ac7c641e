// Icons: loading them from the program's resources or file, with the Win32 shapes. The real
// layer forwards to user32 and shell32; the native tests link the recording fake instead.
#pragma once

#include <cstdint>

#include "win/module.h"
#include "win/types.h"

#ifndef _WIN32
struct HICON__;
using HICON = HICON__*;

constexpr UINT IMAGE_ICON = 1;
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(uintptr_t{id}); }
#endif

namespace win {

// An icon of `cx` x `cy` pixels from the resource `name` of `instance`, or null.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// An icon of the system's standard size from `instance`, or a system icon when `instance` is
// null; null when there is none.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// Extracts up to `count` large and small icons from the file, starting at `index`; returns how
// many icons it extracted. The caller destroys what it receives.
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count);
BOOL DestroyIcon(HICON icon);

}  // namespace win
