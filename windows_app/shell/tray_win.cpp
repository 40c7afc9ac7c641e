#include "shell/shell_win.h"

// The tray icon is not built yet.
void addTrayIcon() {}
