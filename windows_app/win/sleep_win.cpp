#include "win/sleep.h"

namespace win {

void Sleep(DWORD ms) { ::Sleep(ms); }
void GetSystemTimeAsFileTime(FILETIME* time) { ::GetSystemTimeAsFileTime(time); }

}  // namespace win
