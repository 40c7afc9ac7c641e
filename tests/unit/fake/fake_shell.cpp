#include "fake/fake_win.h"
#include "shell/control_window.h"

void refreshControlWindowUI() { ++fakeShell.refreshes; }
