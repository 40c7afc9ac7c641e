#include "win/sleep.h"

namespace win {

void Sleep(DWORD ms) { ::Sleep(ms); }

}  // namespace win
