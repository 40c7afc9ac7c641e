#include "win/system.h"

namespace win {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size) { return ::GetEnvironmentVariableW(name, buf, size); }

}  // namespace win
