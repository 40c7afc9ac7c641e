// Letting phones in: the accept task listens on the phone port (TCP 8765) and admits each phone that knocks (its
// socket options, the connection bounds, the consent gate, its greeting asked for), so that a
// crowd coming in (under Wine about twenty round trips to the wineserver each) never holds up the
// reads of the phones already in.
#pragma once

#include <asio.hpp>

// Accepts on the acceptor's context (the accept task) for as long as the acceptor is open; the
// connections live on `network`, the network task's context.
void startAccept(asio::ip::tcp::acceptor& acceptor, asio::io_context& network);

// The accept task: listens on 0.0.0.0:phonePort (tried again every portRetryPeriod while another
// program holds the port) and admits phones, for the life of the process.
void runAcceptTask(asio::io_context& network);
