#pragma once

// Catalogues the applications the phone can start even when they are not running: fills
// installedApps (well-known applications at their usual locations, then Photoshop found anywhere
// under the Adobe program folder, then Start Menu shortcuts, at most 36 entries; a fixed fallback
// list when nothing is found) and installedPaths (identifier -> executable or shortcut to start).
// Runs once during start-up, before any other task exists; nothing writes either value later.
void scanInstalledWindowsApps();
