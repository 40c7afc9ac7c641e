// The persistent hidden PowerShell process that runs scripts for Photoshop and the monitor
// brightness, one Base64 line per script on its standard input.
#pragma once

#include <string>
#include <string_view>

// The script that the persistent PowerShell runs: reads Base64 lines from standard input and
// runs each decoded script in one runspace, until end of input or an empty line.
extern const std::string_view psReadLoopScript;

// One line for the persistent PowerShell: the script's UTF-8 bytes in Base64, then CR LF.
std::string powerShellLine(std::string_view script);

// Hands `script` to the persistent PowerShell process, starting it first when none runs, and
// returns once the line is in the pipe (not once the script has run). Returns false when the
// script could not be written: PowerShell missing or not startable (nothing is kept, so the
// next call tries again), or a broken pipe (the pipe is closed and forgotten, the script lost,
// and the next call starts a new process). An empty script is refused: as an empty line it
// would end the host.
bool writeToPersistentPowerShell(const std::string& script);

// Quitting: closes the host's input, which ends it. A write stuck on a host that stopped reading
// holds the pipe; the host's input then closes when the service's process ends.
void endPersistentPowerShell();
