// The desktop shell's start-up stages, Windows by nature.
#pragma once

#include "win/types.h"

// Builds the hidden control window and its controls; sets hwndMain. Leaves it 0 on failure.
void createControlWindow(HINSTANCE instance);
// Fills the notification-area record and adds the tray icon.
void addTrayIcon();
