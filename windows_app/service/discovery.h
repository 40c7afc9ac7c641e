// UDP discovery: phones broadcast the token and get back the PC's address on their own network; a
// beacon with the same text goes out every beaconPeriod on every LAN, for phones that only listen.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "service/discovery_message.h"

// What to send back for one datagram received from `sender` (dotted decimal): the reply naming the
// PC's address on the sender's network (addressForPhone), or nothing while paused or when the
// datagram is not a request.
std::optional<std::string> discoveryAnswer(std::string_view datagram, const std::string& sender);

// Opens the shared socket on 0.0.0.0:discoveryPort, starts the beacon and answers requests for
// the life of the process, on a task whose io_context owns the socket. While another program
// holds the port it tries again every portRetryPeriod; while the session is disconnected the port
// is let go of (service/port_retry).
void runDiscoveryResponder();
// Answers requests arriving on `s` from then on, on the task that runs the socket's io_context,
// until `s` is closed.
void answerDiscoveryRequests(asio::ip::udp::socket& s);
// A beacon turn every beaconPeriod, and one at once whenever announceAtOnce asks (the period then
// starts again). `fallback` is where a turn sends from `s` when the PC lists no LAN. Runs for the
// life of the process, or (in tests) until `*stop` is set and the wake event with it.
void runDiscoveryBeacon(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& fallback,
                        const std::atomic<bool>* stop = nullptr);
// One beacon turn, unless paused or the session is disconnected: on each LAN of currentLans, from
// a socket bound to its address (kept from turn to turn), the beacon naming that address to the
// LAN's directed broadcast and to 255.255.255.255. A LAN whose socket cannot send has it closed
// and the list read again next turn. With no LAN, the beacon naming getLocalIP goes from `s` to
// `fallback`. Returns whether it sent. Beacon task only.
bool discoveryBeaconTurn(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& fallback);
