// Opening the service's ports when another program may hold them: each is tried again every few
// seconds for as long as the service runs, and tcpListenerState / udpSocketState (core/state.h)
// follow each attempt. A result is logged when it differs from the previous attempt's, so a port
// that stays taken writes one line, not one every few seconds.
//
// While this session is disconnected (another user has the screen) the ports are let go of, so
// that the copy of the user in front can take them, and opened again, with the same retries, when
// this session is connected again: the copy that let go gets them back as soon as the other copy
// lets go in turn.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

// The system tick (win::GetTickCount64) as a clock for asio's timers: the retries wait on the
// clock that every other period of the service is measured on.
struct TickClock {
  using rep = int64_t;
  using period = std::milli;
  using duration = std::chrono::milliseconds;
  using time_point = std::chrono::time_point<TickClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};
using TickTimer = asio::basic_waitable_timer<TickClock>;

// Opens `acceptor` listening on `endpoint`; on failure tries again every `retryPeriod` of the
// tick on the acceptor's io_context and calls `onListening` once it listens. Returns at once.
void listenWithRetry(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
                     std::chrono::milliseconds retryPeriod, std::function<void()> onListening);

// Opens `s` bound to `endpoint` with broadcasts allowed; on failure tries again every
// `retryPeriod` of the tick on the socket's io_context and calls `onBound` once it is bound. Returns at once.
void bindWithRetry(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& endpoint,
                   std::chrono::milliseconds retryPeriod, std::function<void()> onBound);

// A port the service lets go of while the session is away and opens again when it comes back:
// `letGo` closes it, `open` starts its attempts again; both run on `executor`, the task that
// owns the port, in the order the changes came. A retry pending when the port is let go of is
// dropped.
void keepPortForSession(asio::any_io_executor executor, std::function<void()> letGo, std::function<void()> open);

// Lets go of every kept port, or opens them again; a second call of the same kind does nothing.
void letGoOfPorts();
void takePortsBack();
