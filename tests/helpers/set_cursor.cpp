// Moves the system cursor, as a user's own mouse would: set_cursor.exe X Y
#include <windows.h>

#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  return SetCursorPos(_wtoi(argv[1]), _wtoi(argv[2])) ? 0 : 1;
}
