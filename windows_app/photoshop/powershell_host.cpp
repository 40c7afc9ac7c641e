#include "photoshop/powershell_host.h"

// The PowerShell host is not built yet: every script is refused.
bool writeToPersistentPowerShell(const std::string&) { return false; }
