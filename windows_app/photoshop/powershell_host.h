// The persistent hidden PowerShell process that runs scripts for Photoshop and the monitor
// brightness, one Base64 line per script on its standard input.
#pragma once

#include <string>

// Hands `script` to the persistent PowerShell process, starting it first when none runs, and
// returns once the line is in the pipe (not once the script has run). Returns false when the
// script could not be written: PowerShell missing or not startable (nothing is kept, so the
// next call tries again), or a broken pipe (the pipe is closed and forgotten, the script lost,
// and the next call starts a new process). An empty script is refused: as an empty line it
// would end the host.
bool writeToPersistentPowerShell(const std::string& script);

// For tests: how many exit waiters have not finished yet.
int runningPowerShellWaitersForTest();
// For tests: forgets the stored pipe (closing it) once no waiter runs.
void resetPowerShellHostForTest();
