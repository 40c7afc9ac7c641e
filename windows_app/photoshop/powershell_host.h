// The persistent hidden PowerShell process that runs scripts for Photoshop and the monitor
// brightness.
#pragma once

#include <string>

// Hands `script` to the persistent PowerShell process, starting it first when none runs.
// Returns false when the script could not be written (no PowerShell, broken pipe).
bool writeToPersistentPowerShell(const std::string& script);
