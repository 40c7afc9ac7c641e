// UDP discovery: phones broadcast the token and get the PC's address back; a beacon with the
// same text goes out every beaconPeriod for phones that only listen.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "service/discovery_message.h"

// What to send back for one received datagram: the reply, or nothing while paused or when the
// datagram is not a request.
std::optional<std::string> discoveryAnswer(std::string_view datagram);

// Opens the shared socket on 0.0.0.0:discoveryPort, starts the beacon and answers requests for
// the life of the process, on a task whose io_context owns the socket. While another program
// holds the port it tries again every portRetryPeriod; while the session is disconnected the port
// is let go of (service/port_retry).
void runDiscoveryResponder();
// Answers requests arriving on `s` from then on, on the task that runs the socket's io_context,
// until `s` is closed.
void answerDiscoveryRequests(asio::ip::udp::socket& s);
// Every beaconPeriod, sends the beacon from `s` to 255.255.255.255:discoveryPort, on the task of
// the socket's io_context, while the socket is open.
void runDiscoveryBeacon(asio::ip::udp::socket& s);
// One beacon turn after its sleep: sends to `to` unless paused. Returns whether it sent.
bool discoveryBeaconTurn(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& to);
