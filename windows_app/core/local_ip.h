// The address phones reach this PC at.
#pragma once

#include <string>

// The PC's IPv4 address on the network that carries its default route, "127.0.0.1" when none.
std::string getLocalIP();
