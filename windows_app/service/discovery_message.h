// The texts of UDP discovery, shared by the service and the command-line phone.
#pragma once

#include <string>
#include <string_view>

constexpr unsigned short udpPort = 8766;
constexpr std::string_view discoveryToken = "BRAMBLINK_DISCOVER";

// The reply and beacon text for the address `ip`.
std::string discoveryReply(std::string_view ip);
// Whether a datagram asks for the PC: it holds the token anywhere, in exactly this case.
bool isDiscoveryRequest(std::string_view datagram);
