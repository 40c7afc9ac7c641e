// The desktop shell's Windows-only start-up stage.
#pragma once

// Builds the control window (hidden) with its icons, fonts and controls and sets hwndMain. When
// the window cannot be created hwndMain stays 0 and the service runs on without it.
void createControlWindow();
