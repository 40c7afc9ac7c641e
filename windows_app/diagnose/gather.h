// Running the connection check: its facts gathered through the Windows layer, its lines logged.
#pragma once

#include <chrono>
#include <string_view>

#include "diagnose/checks.h"

// What Windows tells now about the LAN address, the service's two ports, the firewall and the
// network. May take a moment (COM, the connection tables): not for the UI thread.
CheckFacts gatherCheckFacts();

// Gathers, checks and logs every line, with `why` ("start", "network change", "user").
CheckResult runConnectionCheck(std::string_view why);

// Waits until both ports have been tried once (at start the tasks that open them may not have got
// there yet), at most `limit` long.
void waitForFirstPortAttempts(std::chrono::milliseconds limit);
