// The texts of UDP discovery, shared by the service and the command-line phone.
#pragma once

#include <string>
#include <string_view>

#include "core/ports.h"

constexpr std::string_view discoveryToken = "BRAMBLINK_DISCOVER";

// The reply and beacon text for the address `ip`: it tells phones the phone port.
std::string discoveryReply(std::string_view ip);
// Whether a datagram asks for the PC: it holds the token anywhere, in exactly this case.
bool isDiscoveryRequest(std::string_view datagram);
