#include "shell/autostart.h"

// Autostart registration is not built yet: report it as on, so start-up writes nothing.
bool isAutoStartEnabled() { return true; }
void setAutoStartEnabled(bool) {}
