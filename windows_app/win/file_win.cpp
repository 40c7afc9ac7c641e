#include "win/file.h"

namespace win {

DWORD GetFileAttributesW(LPCWSTR path) { return ::GetFileAttributesW(path); }

}  // namespace win
