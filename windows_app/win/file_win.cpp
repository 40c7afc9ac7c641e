#include "win/file.h"

namespace win {

DWORD GetFileAttributesW(LPCWSTR path) { return ::GetFileAttributesW(path); }
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) { return ::CreateDirectoryW(path, attributes); }
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) { return ::GetFileSizeEx(file, size); }
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return ::MoveFileExW(from, to, flags); }

}  // namespace win
