// The discovery responder and the beacon on loopback sockets (never the broadcast address).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "core/state.h"
#include "fake/fake_win.h"
#include "service/discovery.h"
#include "test_phone.h"

namespace {

using asio::ip::udp;

// One responder for the whole test program, on an ephemeral loopback port.
udp::endpoint responder() {
  static const udp::endpoint at = [] {
    auto* io = new asio::io_context;  // never destroyed: the task runs until the program exits
    auto* s = new udp::socket(*io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    std::thread([io, s] {
      answerDiscoveryRequests(*s);
      io->run();
    }).detach();
    return s->local_endpoint();
  }();
  return at;
}

struct Client {
  asio::io_context io;
  udp::socket s{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
  void send(const std::string& datagram) { s.send_to(asio::buffer(datagram), responder()); }
  // The next datagram; empty text when none came before the deadline.
  std::string receive(udp::endpoint* from = nullptr) { return receiveDatagram(s, from).value_or(""); }
  // Whether a datagram is waiting right now; never waits.
  bool pending() {
    char c;
    return ::recv(s.native_handle(), &c, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
  }
};

// The reply for the address the tests give the PC, written out.
const std::string replyFor10_0_0_7 = R"({"service":"bramblink","os":"Windows","ip":"10.0.0.7","port":8765})";

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    setFakeLocalIP("10.0.0.7");
  }
  void TearDown() override { setFakeLocalIP("192.168.1.20"); }
};

TEST_F(Discovery, ReplyTextIsExact) {
  EXPECT_EQ(discoveryReply("192.168.1.20"), R"({"service":"bramblink","os":"Windows","ip":"192.168.1.20","port":8765})");
}

TEST_F(Discovery, TokenAnywhereInExactCaseIsARequest) {
  struct Case {
    std::string datagram;
    bool request;
  } cases[] = {
      {"BRAMBLINK_DISCOVER", true},
      {"  hello BRAMBLINK_DISCOVER\n please", true},
      {std::string("\0\xff", 2) + "BRAMBLINK_DISCOVER", true},
      {"bramblink_discover", false},
      {"BRAMBLINK_DISCOVE", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDiscoveryRequest(c.datagram), c.request) << c.datagram;
}

TEST_F(Discovery, RequestIsAnsweredToItsSenderAndNoiseIsNot) {
  Client noise, asker;
  noise.send("bramblink_discover");
  noise.send("");
  noise.send(std::string(1024, '\x7f'));
  asker.send("xx BRAMBLINK_DISCOVER yy");
  udp::endpoint from;
  EXPECT_EQ(asker.receive(&from), replyFor10_0_0_7);
  EXPECT_EQ(from, responder());
  // The responder handles datagrams in order, so by now it has dropped the noise.
  EXPECT_FALSE(noise.pending());
  noise.send("BRAMBLINK_DISCOVER");
  EXPECT_EQ(noise.receive(), replyFor10_0_0_7);
}

TEST_F(Discovery, PausedServiceNeitherAnswersNorBeacons) {
  Client listener;
  {
    std::lock_guard lock(clientsMu);
    servicePaused = true;
  }
  EXPECT_FALSE(discoveryAnswer("BRAMBLINK_DISCOVER", "127.0.0.1"));
  EXPECT_FALSE(discoveryBeaconTurn(listener.s, listener.s.local_endpoint()));
  {
    std::lock_guard lock(clientsMu);
    servicePaused = false;
  }
  EXPECT_EQ(discoveryAnswer("BRAMBLINK_DISCOVER", "127.0.0.1"), replyFor10_0_0_7);
  EXPECT_FALSE(listener.pending());  // nothing was sent while paused
  EXPECT_TRUE(discoveryBeaconTurn(listener.s, listener.s.local_endpoint()));
  EXPECT_EQ(listener.receive(), replyFor10_0_0_7);
}

// A disconnected session has let go of its ports for the user who has the screen: it announces
// nothing until it connects again.
TEST_F(Discovery, ADisconnectedSessionSendsNoBeacon) {
  Client listener;
  sessionDisconnected = true;
  EXPECT_FALSE(discoveryBeaconTurn(listener.s, listener.s.local_endpoint()));
  sessionDisconnected = false;
  EXPECT_TRUE(discoveryBeaconTurn(listener.s, listener.s.local_endpoint()));
  EXPECT_EQ(listener.receive(), replyFor10_0_0_7);  // the one after the connection, and no other
  EXPECT_FALSE(listener.pending());
}

}  // namespace
