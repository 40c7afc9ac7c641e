// The program icon at the sizes the window and the tray need.
#pragma once

#include "win/icon.h"

// The icon of `size` x `size` pixels from the program's icon group; failing that another icon
// resource, the first icon in the program file, and at last the system's application icon, so
// in practice never null. The caller keeps the icon for the life of the process.
HICON loadEmbeddedIconHandle(HINSTANCE hInst, int size);
