// The running program's own file, with the Win32 shape. The real layer forwards to kernel32; the
// native tests link the recording fake instead.
#pragma once

#include "win/types.h"

#ifndef _WIN32
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
#endif

namespace win {

// Copies the full path of `module` (null: the program file) with its NUL into `buf` and returns
// its length without the NUL. A path that does not fit is cut: the result is then `size`, and the
// caller retries with a larger buffer. Zero on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size);

}  // namespace win

// The full path of the running program file, or empty when it cannot be determined. It stays in
// UTF-16 because it only ever goes back to Windows, so even a file name that is not valid UTF-16
// (an unpaired surrogate) comes back exactly as Windows gave it.
Utf16String programFilePath();
