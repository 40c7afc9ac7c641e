#pragma once

// Catalogues the installed applications into installedApps and installedPaths. Runs once during
// start-up, before any other task exists.
void scanInstalledWindowsApps();
