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

// Copies the system folder's path ("C:\Windows\system32") with its NUL into `buf` and returns its
// length without the NUL; the size needed (with the NUL) when `size` is too small; 0 on failure.
UINT GetSystemDirectoryW(LPWSTR buf, UINT size);

}  // namespace win

// The full path of the running program file, or empty when it cannot be determined. It stays in
// UTF-16 because it only ever goes back to Windows, so even a file name that is not valid UTF-16
// (an unpaired surrogate) comes back exactly as Windows gave it.
Utf16String programFilePath();

// The full path of `file` in the system folder ("C:\Windows\system32\netsh.exe"), or empty when
// the folder cannot be determined. Programs of the system are started by this path, never by a
// bare name that a search could find elsewhere first (beside this program, say).
Utf16String systemProgramPath(const Utf16String& file);
