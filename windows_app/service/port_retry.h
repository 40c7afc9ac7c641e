// Opening the service's ports when another program may hold them: each is tried again every few
// seconds for as long as the service runs, and tcpListenerState / udpSocketState (core/state.h)
// follow each attempt. A result is logged when it differs from the previous attempt's, so a port
// that stays taken writes one line, not one every few seconds.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>

// Opens `acceptor` listening on `endpoint`; on failure tries again every `retryPeriod` on the
// acceptor's io_context and calls `onListening` once it listens. Returns at once.
void listenWithRetry(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
                     std::chrono::milliseconds retryPeriod, std::function<void()> onListening);

// Opens `s` bound to `endpoint` with broadcasts allowed, trying again every `retryPeriod` until
// it succeeds; returns then (it blocks the calling task meanwhile).
void bindWithRetry(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& endpoint,
                   std::chrono::milliseconds retryPeriod);
