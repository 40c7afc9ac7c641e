// The connection server under test, listening on an ephemeral loopback port, and where every test
// that connects phones to it starts from.
#pragma once

#include <asio.hpp>
#include <string>
#include <thread>

#include "core/state.h"
#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "service/connection_server.h"
#include "service/snapshots.h"
#include "test_phone.h"
#include "waiting.h"

// One accept loop for the whole test program; its port.
inline unsigned short loopbackServerPort() {
  static const unsigned short port = [] {
    // Never destroyed: the accept task runs until the test program exits.
    auto* io = new asio::io_context;
    auto* acceptor = new asio::ip::tcp::acceptor(*io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    std::thread([acceptor] { acceptConnections(*acceptor); }).detach();
    return acceptor->local_endpoint().port();
  }();
  return port;
}

// A phone from its own loopback address (127.0.0.x), as phones on a network have theirs.
inline void connectPhoneFrom(TestPhone& p, const std::string& address) {
  p.socket.open(asio::ip::tcp::v4());
  p.socket.bind({asio::ip::make_address_v4(address), 0});
  connectWithin(p, {asio::ip::make_address_v4("127.0.0.1"), loopbackServerPort()});
}

// The phones of an earlier test gone (they end on the network task), the shared state and the
// fake windows and system fresh, and the next phone greeted with a snapshot built for it. False
// when an earlier phone never went.
inline bool startFromNoPhone() {
  loopbackServerPort();
  if (!eventually([] { return getClientCount() == 0; })) return false;
  initSharedState();
  forgetRecentSnapshot();
  resetFakeWindows();
  resetFakeSystem();
  return true;
}
