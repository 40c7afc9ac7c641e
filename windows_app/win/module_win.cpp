/*
 * Passes both path queries unchanged to the kernel32 functions of the same names.
 */
#include "win/module.h"

namespace win {

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size) { return ::GetModuleFileNameW(module, buf, size); }
UINT GetSystemDirectoryW(LPWSTR buf, UINT size) { return ::GetSystemDirectoryW(buf, size); }

}  // namespace win
