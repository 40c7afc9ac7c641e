// Pure parts of the general commands, for tests.
#pragma once

#include <string>

// The PowerShell line that sets every monitor's brightness to `pct` percent through WMI; errors
// (no such WMI class on desktops with external monitors) are swallowed inside the script.
std::string brightnessScript(int pct);
