// Process environment and system figures, with the Win32 shapes. The real layer forwards to
// kernel32 and user32; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

namespace win {

// Copies the variable's value with its NUL into `buf` and returns its length without the NUL;
// returns the size needed (with the NUL) when `size` is too small, and 0 when it is unset.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size);

}  // namespace win
