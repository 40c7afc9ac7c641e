// The connection server on loopback: framing, commands, broadcasting, pausing and a phone that
// stops reading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fake/fake_gdi.h"
#include "fake/fake_input.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "service/connection_server.h"
#include "core/state.h"
#include "core/wire.h"
#include "test_phone.h"

namespace {

// One accept loop for the whole test program, on an ephemeral loopback port.
unsigned short serverPort() {
  static const unsigned short port = [] {
    // Never destroyed: the accept task runs until the test program exits.
    auto* io = new asio::io_context;
    auto* acceptor = new asio::ip::tcp::acceptor(*io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    std::thread([acceptor] { acceptConnections(*acceptor); }).detach();
    return acceptor->local_endpoint().port();
  }();
  return port;
}

JsonValue parsed(const std::string& line) {
  JsonValue v;
  EXPECT_TRUE(parseJson(line, &v)) << line;
  return v;
}

const JsonValue* member(const JsonValue& obj, const std::string& key) {
  for (std::size_t i = 0; i < obj.keys.size(); ++i)
    if (obj.keys[i] == key) return &obj.items[i];
  return nullptr;
}

class ConnectionServer : public ::testing::Test {
 protected:
  void SetUp() override {
    serverPort();
    // Connections of an earlier test end on the network task.
    ASSERT_TRUE(eventually([] { return getClientCount() == 0; }));
    initSharedState();
    resetFakeWindows();
    resetFakeSystem();
  }
  void TearDown() override { resetFakeSleep(); }  // lets a held clock run again
  void connect(TestPhone& p, int64_t expectedClients) {
    connectPhone(p, serverPort());
    ASSERT_TRUE(eventually([&] { return getClientCount() == expectedClients; }));
  }
  // The server's side of the phone's connection; null when it is not among the clients.
  static std::shared_ptr<Connection> serverSideOf(const TestPhone& p) {
    std::lock_guard lock(clientsMu);
    for (const auto& c : clients) {
      asio::error_code ec;
      if (c->socket.remote_endpoint(ec).port() == p.socket.local_endpoint().port()) return c;
    }
    return nullptr;
  }
  // Whether the network task has finished the connection: its socket is closed, which happens
  // after its last commands have run.
  static bool finished(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(c->queueMu);
    return !c->socket.is_open();
  }
  static int64_t eventCount(const std::string& event) {
    const auto events = fakeInputEvents();
    return std::count(events.begin(), events.end(), event);
  }
};

TEST_F(ConnectionServer, PhoneGetsCompleteSnapshotAtOnceAndEveryTurn) {
  TestPhone phone;
  connect(phone, 1);
  const auto first = readLine(phone);
  ASSERT_TRUE(first);
  const JsonValue v = parsed(*first);
  ASSERT_EQ(v.kind, JsonKind::Object);
  EXPECT_EQ(v.keys.front(), "type");
  EXPECT_EQ(v.keys.back(), "fps");
  EXPECT_EQ(v.keys.size(), 30u);
  EXPECT_EQ(member(v, "contextSubtitle")->text, "MASAÜSTÜ");
  EXPECT_EQ(member(v, "runningApps")->kind, JsonKind::Null);

  EXPECT_TRUE(syncBroadcastTurn());
  const auto second = readLine(phone);
  ASSERT_TRUE(second);
  EXPECT_EQ(parsed(*second).kind, JsonKind::Object);
  const auto server = serverSideOf(phone);
  ASSERT_TRUE(server);
  asio::ip::tcp::no_delay noDelay;
  server->socket.get_option(noDelay);
  EXPECT_TRUE(noDelay.value()) << "lines must leave at once, not wait to be coalesced";
  // Keep-alive, so that a phone that vanished is noticed: read back from this phone's socket.
  asio::socket_base::keep_alive keepAlive;
  server->socket.get_option(keepAlive);
  EXPECT_TRUE(keepAlive.value());
  int idleSeconds = 0;
  socklen_t size = sizeof idleSeconds;
  getsockopt(server->socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, &size);
  EXPECT_EQ(idleSeconds, 15);
}

TEST_F(ConnectionServer, TwoPhonesReceiveIdenticalBroadcastLines) {
  TestPhone a, b;
  connect(a, 1);
  connect(b, 2);
  ASSERT_TRUE(readLine(a));
  ASSERT_TRUE(readLine(b));
  EXPECT_TRUE(syncBroadcastTurn());
  const auto la = readLine(a), lb = readLine(b);
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(*la, *lb);
}

TEST_F(ConnectionServer, CommandLinesInEveryFramingReachTheDispatcher) {
  TestPhone phone;
  connect(phone, 1);
  ASSERT_TRUE(readLine(phone));
  // A CRLF line with a capitalised key, blank lines, an invalid line and a line split over two
  // writes: two play/pause toggles arrive, the invalid line changes nothing.
  sendText(phone, "{\"Action\":\"media.play_pause\"}\r\n\r\n   \n{\"action\":\"media.play_pause\",\"value\":\"1\"}\n");
  ASSERT_TRUE(eventually([] { return curPlaying.load(); }));
  sendText(phone, "{\"action\":\"media.");
  sendText(phone, "play_pause\"}\n");
  ASSERT_TRUE(eventually([] { return !curPlaying.load(); }));
  // The last line before the phone closes counts without its line feed.
  sendText(phone, "{\"action\":\"media.play_pause\"}");
  phone.socket.shutdown(asio::socket_base::shutdown_send);
  ASSERT_TRUE(eventually([] { return curPlaying.load(); }));
  EXPECT_TRUE(eventually([] { return getClientCount() == 0; }));
}

TEST_F(ConnectionServer, OverlongLineEndsOnlyThatConnection) {
  TestPhone longWinded, other;
  connect(longWinded, 1);
  connect(other, 2);
  ASSERT_TRUE(readLine(longWinded));
  ASSERT_TRUE(readLine(other));

  // 65 535 bytes and the line feed fit; one byte more does not.
  sendText(longWinded, std::string(65535, ' ') + "\n");
  sendText(longWinded, "{\"text\":\"" + std::string(65530, 'x') + "\"}\n");
  ASSERT_TRUE(eventually([] { return getClientCount() == 1; }));
  EXPECT_TRUE(closedWithoutData(longWinded));

  EXPECT_TRUE(syncBroadcastTurn());
  EXPECT_TRUE(readLine(other));
}

TEST_F(ConnectionServer, PausingDropsEveryPhoneAndRefusesNewOnes) {
  TestPhone a, b;
  connect(a, 1);
  connect(b, 2);
  ASSERT_TRUE(readLine(a));
  ASSERT_TRUE(readLine(b));
  const int refreshesBefore = fakeShell.refreshes;

  toggleServicePause();
  EXPECT_EQ(getClientCount(), 0);
  EXPECT_EQ(fakeShell.refreshes, refreshesBefore + 1);
  EXPECT_TRUE(closedWithoutData(a));
  EXPECT_TRUE(closedWithoutData(b));
  EXPECT_FALSE(syncBroadcastTurn());  // builds nothing while paused

  TestPhone late;
  connectPhone(late, serverPort());
  EXPECT_TRUE(closedWithoutData(late));  // closed before any byte
  EXPECT_EQ(getClientCount(), 0);

  toggleServicePause();
  TestPhone again;
  connect(again, 1);
  EXPECT_TRUE(readLine(again));
}

TEST_F(ConnectionServer, LineArrivingAfterPauseIsNotExecuted) {
  TestPhone phone;
  connect(phone, 1);
  ASSERT_TRUE(readLine(phone));
  // Pause without closing the socket first, as if the line was already on its way.
  {
    std::lock_guard lock(clientsMu);
    servicePaused = true;
  }
  sendText(phone, "{\"action\":\"media.play_pause\"}\n");
  ASSERT_TRUE(eventually([] { return getClientCount() == 0; }));
  EXPECT_FALSE(curPlaying);
  std::lock_guard lock(clientsMu);
  servicePaused = false;
}

// A turn builds no snapshot until the last pointer move is 450 ms old; the clock is held, so
// the ages are exact.
TEST_F(ConnectionServer, PointerMovesHoldBackPeriodicSnapshots) {
  const int64_t now = 1'700'000'000'000;
  holdFakeClock(now);
  const struct {
    int64_t moveAge;
    bool built;
  } cases[] = {{-60'000, false}, {0, false}, {449, false}, {450, true}, {5'000, true}};
  for (const auto& c : cases) {
    lastMouseMoveMs = now - c.moveAge;
    EXPECT_EQ(syncBroadcastTurn(), c.built) << c.moveAge;
  }
}

// Several phones send commands in pieces while snapshots are broadcast: every phone keeps
// getting whole lines, and each connection's command task ends with its connection.
TEST_F(ConnectionServer, PhonesSendCommandsWhileSnapshotsFlow) {
  constexpr int phoneCount = 6;
  std::vector<std::unique_ptr<TestPhone>> phones;
  for (int i = 0; i < phoneCount; ++i) {
    phones.push_back(std::make_unique<TestPhone>());
    connect(*phones.back(), i + 1);
    ASSERT_TRUE(readLine(*phones.back()));
  }
  std::vector<std::thread> senders;
  for (auto& p : phones)
    senders.emplace_back([&phone = *p] {
      for (int i = 0; i < 40; ++i) {
        sendText(phone, "{\"action\":\"media.pl");
        sendText(phone, "ay_pause\"}\n{\"action\":\"bench.nothing\"}\n");
      }
    });
  for (int turn = 0; turn < 5; ++turn) {
    EXPECT_TRUE(syncBroadcastTurn());
    for (auto& p : phones) {
      const auto line = readLine(*p);
      ASSERT_TRUE(line);
      EXPECT_EQ(parsed(*line).kind, JsonKind::Object);
    }
  }
  for (auto& t : senders) t.join();
  phones.clear();
  EXPECT_TRUE(eventually([] { return getClientCount() == 0; }));
}

// One address holds at most maxConnectionsPerPeer connections; one more is closed before any
// byte, while another address is served at once and a freed place can be taken again.
TEST_F(ConnectionServer, OnePeerAddressHoldsALimitedNumberOfConnections) {
  std::vector<std::unique_ptr<TestPhone>> held;
  for (std::size_t i = 0; i < maxConnectionsPerPeer; ++i) {
    held.push_back(std::make_unique<TestPhone>());
    connectPhone(*held.back(), serverPort());
    ASSERT_TRUE(readLine(*held.back())) << "connection " << i;
  }
  TestPhone beyond;
  connectPhone(beyond, serverPort());
  EXPECT_TRUE(closedWithoutData(beyond));

  TestPhone otherDevice;
  otherDevice.socket.open(asio::ip::tcp::v4());
  otherDevice.socket.bind({asio::ip::make_address_v4("127.0.0.2"), 0});
  connectPhone(otherDevice, serverPort());
  EXPECT_TRUE(readLine(otherDevice));

  held.pop_back();
  ASSERT_TRUE(eventually([] { return getClientCount() == static_cast<int64_t>(maxConnectionsPerPeer); }));
  TestPhone again;
  connectPhone(again, serverPort());
  EXPECT_TRUE(readLine(again));
}

// A phone that never reads fills its socket buffers and then its queue; it is dropped when the
// queue would pass its limit. Meanwhile the broadcaster never waits and the reading phone gets
// every line whole and in order.
TEST_F(ConnectionServer, StalledPhoneHoldsUpNobodyAndStaysBounded) {
  TestPhone stalled, reader;
  connect(stalled, 1);
  connect(reader, 2);
  ASSERT_TRUE(readLine(reader));

  std::shared_ptr<Connection> stalledConn;
  {
    std::lock_guard lock(clientsMu);
    for (const auto& c : clients)
      if (c->socket.remote_endpoint().port() == stalled.socket.local_endpoint().port()) stalledConn = c;
  }
  ASSERT_TRUE(stalledConn);

  const std::string payload(64 * 1024, 'x');
  int sent = 0;
  for (; sent < 2000 && getClientCount() == 2; ++sent) {
    const std::string body = std::to_string(sent) + ":" + payload;
    broadcastLine(std::make_shared<const std::string>(body + "\n"));
    const auto got = readLine(reader);
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, body);
    std::lock_guard lock(stalledConn->queueMu);
    ASSERT_LE(stalledConn->queuedBytes, sendQueueLimitBytes);
  }
  EXPECT_LT(sent, 2000) << "the stalled phone was never dropped";
  EXPECT_TRUE(eventually([] { return getClientCount() == 1; }));

  EXPECT_TRUE(syncBroadcastTurn());
  EXPECT_TRUE(readLine(reader));
}

// However a phone's connection ends (it closes, or the server closes it: pausing goes the way a
// drop for a backlog goes), a left button it still holds is released once; a phone that released
// it gets no second release.
// Quick commands run on the network task, the others on a command task: one phone's commands
// still take effect in the order sent, however the lines fall into reads.
TEST_F(ConnectionServer, QuickAndWaitingCommandsKeepTheirOrder) {
  resetFakeInput();
  resetFakeGdi();
  fakeGdi.cursorPos = {100, 100};
  TestPhone phone;
  connect(phone, 1);
  ASSERT_TRUE(readLine(phone));
  const std::vector<std::string> lines = {
      R"({"action":"mouse.move","text":"10,0"})",     R"({"action":"mouse.double_click"})",
      R"({"action":"mouse.scroll","text":"0,10"})",   R"({"action":"mouse.move","text":"5,0"})",
      R"({"action":"mouse.right_click"})",            R"({"action":"mouse.move","text":"1,0"})"};
  for (int round = 0; round < 3; ++round)
    for (const auto& line : lines) sendText(phone, line + "\n");
  const std::vector<std::string> once = {"SetCursorPos 110,100", "LEFTDOWN", "LEFTUP", "LEFTDOWN", "LEFTUP",
                                         "WHEEL 0x00000078", "SetCursorPos 115,100", "RIGHTDOWN", "RIGHTUP",
                                         "SetCursorPos 116,100"};
  const auto effects = [] {
    std::vector<std::string> out;
    for (const auto& e : fakeInputEvents())
      if (!e.starts_with("sleep")) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(eventually([&] { return effects().size() == 3 * once.size(); })) << ::testing::PrintToString(effects());
  const auto got = effects();
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < once.size(); ++i) {
      std::string want = once[i];
      if (want.starts_with("SetCursorPos")) {
        const int x = std::stoi(want.substr(13)) + 16 * round;
        want = "SetCursorPos " + std::to_string(x) + ",100";
      }
      EXPECT_EQ(got[round * once.size() + i], want) << "round " << round << ", effect " << i;
    }
}

TEST_F(ConnectionServer, EveryWayAConnectionEndsReleasesItsHeldButton) {
  enum End { PhoneCloses, ServicePauses, ReleasedFirst };
  for (End end : {PhoneCloses, ServicePauses, ReleasedFirst}) {
    resetFakeInput();
    auto count = [](const char* event) {
      const auto events = fakeInputEvents();
      return std::count(events.begin(), events.end(), event);
    };
    TestPhone phone;
    connect(phone, 1);
    ASSERT_TRUE(readLine(phone));
    sendText(phone, end == ReleasedFirst ? "{\"action\":\"mouse.left_down\"}\n{\"action\":\"mouse.left_up\"}\n"
                                         : "{\"action\":\"mouse.left_down\"}\n");
    ASSERT_TRUE(eventually([&] { return count(end == ReleasedFirst ? "LEFTUP" : "LEFTDOWN") == 1; }));
    if (end == ServicePauses) {
      toggleServicePause();
    } else {
      phone.socket.close();
    }
    EXPECT_TRUE(eventually([&] { return getClientCount() == 0 && count("LEFTUP") == 1; })) << end;
    if (end == ServicePauses) toggleServicePause();
    EXPECT_THAT(fakeInputEvents(), ::testing::ElementsAre("LEFTDOWN", "LEFTUP")) << end;
  }
}

}  // namespace
