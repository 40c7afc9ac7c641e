// The connection server on loopback: framing, commands, broadcasting, pausing and a phone that
// stops reading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/state.h"
#include "fake/fake_disk.h"
#include "fake/fake_gdi.h"
#include "fake/fake_input.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "loopback_server.h"
#include "service/command_workers.h"
#include "service/connection_bounds.h"
#include "service/pause_and_quit.h"
#include "service/reading.h"
#include "service/send_queue.h"
#include "service/snapshots.h"
#include "test_phone.h"
#include "win/cursor.h"

namespace {

// What the network task does once a worker has run a batch is not under test here.
void commandsDoneIgnored(const std::shared_ptr<Connection>&, bool) {}

class ConnectionServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startFromNoPhone());
  }
  void TearDown() override { resetFakeSleep(); }  // lets a held clock run again
  void connect(TestPhone& p, int64_t expectedClients) {
    connectPhone(p, loopbackServerPort());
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
  // The fresh state of a desktop in front, every field in its place; the GPU estimate moves
  // towards its target by one build at a time.
  const std::string fresh =
      R"({"type":"state","appName":"Windows","contextMode":"general","contextSubtitle":"MASAÜSTÜ","volume":0.65,)"
      R"("isMuted":false,"brightness":0.8,"mediaTitle":"Windows","mediaArtist":"MASAÜSTÜ","isPlaying":false,)"
      R"("mediaProgress":0,"mediaCurrentTime":0,"mediaDuration":0,"isYouTubeInSafari":false,"hasTextSelection":false,)"
      R"("hasClipboard":true,"clipboardPreview":"","clipboardHistory":[],"scrubberLabel":null,"scrubberValue":0,)"
      R"("scrubberAction":null,"runningApps":null,"row1":[],"row2":[],"cpuUsage":14,"ramUsage":48,"gpuUsage":)";
  EXPECT_EQ(*first, fresh + R"(12,"cpuTemp":47,"gpuTemp":45,"fps":60})");

  EXPECT_TRUE(periodicSnapshotTurn());
  const auto second = readLine(phone);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, fresh + R"(13,"cpuTemp":47,"gpuTemp":45,"fps":60})");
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
  EXPECT_TRUE(periodicSnapshotTurn());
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

  EXPECT_TRUE(periodicSnapshotTurn());
  EXPECT_TRUE(readLine(other));
}

// At the connection bound a newcomer takes the place of a connection holding an unfinished line,
// then of one of an address that holds several, never that of a phone that reads its snapshots
// from an address of its own: with only such phones, the newcomer is turned away.
TEST_F(ConnectionServer, AtTheConnectionBoundTheUnfinishedThenTheCrowdedGo) {
  connectionLimit = 4;
  TestPhone reader, dawdler, crowdFirst, crowdSecond;
  const std::pair<TestPhone*, const char*> held[] = {
      {&reader, "127.0.0.2"}, {&dawdler, "127.0.0.3"}, {&crowdFirst, "127.0.0.4"}, {&crowdSecond, "127.0.0.4"}};
  int64_t count = 0;
  for (const auto& [phone, address] : held) {
    connectPhoneFrom(*phone, address);
    ASSERT_TRUE(eventually([&] { return getClientCount() == count + 1; }));
    ++count;
    ASSERT_TRUE(readLine(*phone));
  }
  sendText(dawdler, "{\"action\":\"media.");
  ASSERT_TRUE(eventually([] { return unfinishedBytesHeld.load() > 0; }));

  TestPhone newcomer, another, late;
  connectPhoneFrom(newcomer, "127.0.0.5");
  ASSERT_TRUE(readLine(newcomer)) << "the newcomer is served";
  EXPECT_TRUE(closedWithoutData(dawdler)) << "the unfinished line went first";
  EXPECT_TRUE(eventually([] { return unfinishedBytesHeld.load() == 0; })) << "and its bytes with it";
  connectPhoneFrom(another, "127.0.0.6");
  ASSERT_TRUE(readLine(another)) << "the next newcomer is served too";
  EXPECT_TRUE(closedWithoutData(crowdFirst)) << "then the address with two connections gave up its older one";

  connectPhoneFrom(late, "127.0.0.7");
  EXPECT_TRUE(closedWithoutData(late)) << "phones with an address of their own stay; the late one is turned away";
  EXPECT_EQ(getClientCount(), 4);
  EXPECT_TRUE(periodicSnapshotTurn());
  for (TestPhone* p : {&reader, &crowdSecond, &newcomer, &another}) EXPECT_TRUE(readLine(*p));
}

// Over the bound on unfinished bytes, the connection whose unfinished line began earliest goes.
TEST_F(ConnectionServer, OverTheUnfinishedBytesBoundTheOldestUnfinishedLineGoes) {
  unfinishedBytesLimit = 100;
  TestPhone first, second;
  connect(first, 1);
  connect(second, 2);
  ASSERT_TRUE(readLine(first));
  ASSERT_TRUE(readLine(second));
  sendText(first, "{\"text\":\"" + std::string(50, 'a'));
  ASSERT_TRUE(eventually([] { return unfinishedBytesHeld.load() == 59; }));
  sendText(second, "{\"text\":\"" + std::string(50, 'b'));
  EXPECT_TRUE(closedWithoutData(first));
  ASSERT_TRUE(eventually([] { return getClientCount() == 1 && unfinishedBytesHeld.load() == 59; }));
  sendText(second, "\"}\n");  // the line ends: nothing is held
  EXPECT_TRUE(eventually([] { return unfinishedBytesHeld.load() == 0; }));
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
  EXPECT_FALSE(periodicSnapshotTurn());  // builds nothing while paused

  TestPhone late;
  connectPhone(late, loopbackServerPort());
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

// A turn builds no snapshot until the last pointer move is 450 ms old, nor while another task's
// move is a moment ahead of the clock; one far ahead was made before the clock was set back and
// holds nothing back. The clock is held, so the ages are exact.
TEST_F(ConnectionServer, PointerMovesHoldBackPeriodicSnapshots) {
  TestPhone phone;
  connect(phone, 1);
  ASSERT_TRUE(readLine(phone)) << "the greeting is built before the clock is held";
  const int64_t now = 1'700'000'000'000;
  holdFakeClock(now);
  const struct {
    int64_t moveAge;
    bool built;
  } cases[] = {{-60'000, true}, {-449, false}, {0, false}, {449, false}, {450, true}, {5'000, true}};
  for (const auto& c : cases) {
    lastMouseMoveMs = now - c.moveAge;
    EXPECT_EQ(periodicSnapshotTurn(), c.built) << c.moveAge;
  }
}

// A new phone is greeted with the last snapshot while it is younger than 250 ms (2 s while a phone
// moves the pointer), so that a burst of phones costs one build; an older one, or one stamped
// after a clock that was set back, is built afresh. The clock is held, so the ages are exact; the
// state changes before every phone, so a line equal to the last greeting was reused.
TEST_F(ConnectionServer, NewPhonesShareASnapshotYoungerThan250ms) {
  const int64_t start = 1'700'000'000'000;
  holdFakeClock(start);
  std::vector<std::unique_ptr<TestPhone>> phones;
  std::string last;
  const auto greet = [&] {
    phones.push_back(std::make_unique<TestPhone>());
    connect(*phones.back(), static_cast<int64_t>(phones.size()));
    const auto line = readLine(*phones.back());
    EXPECT_TRUE(line);
    return line.value_or("");
  };
  last = greet();
  const struct {
    int64_t clock;
    bool moving;  // a pointer move at that moment
    bool reused;
  } cases[] = {{0, false, true},     {249, false, true},   {250, false, false}, {249, false, false},
               {349, false, true},   {2248, true, true},   {2249, true, false}, {2250, false, true}};
  for (const auto& c : cases) {
    curPlaying = !curPlaying;
    holdFakeClock(start + c.clock);
    lastMouseMoveMs = c.moving ? start + c.clock : 0;
    const std::string line = greet();
    EXPECT_EQ(line == last, c.reused) << c.clock;
    last = line;
  }
}

TEST_F(ConnectionServer, NoPhoneNoSnapshotIsBuilt) { EXPECT_FALSE(periodicSnapshotTurn()); }

// Several phones send commands in pieces while snapshots are broadcast: every phone keeps
// getting whole lines, every command of every phone takes effect once (unknown ones none), and
// each connection's command task ends with its connection.
TEST_F(ConnectionServer, PhonesSendCommandsWhileSnapshotsFlow) {
  resetFakeInput();
  const std::pair<std::string, std::string> actionAndKey[] = {
      {"kbd.enter", "Enter"},  {"kbd.space", "Space"},     {"kbd.backspace", "Back"},
      {"kbd.esc", "Esc"},      {"media.next", "MediaNext"}, {"media.prev", "MediaPrev"}};
  constexpr int commandsPerPhone = 40;
  std::vector<std::unique_ptr<TestPhone>> phones;
  for (std::size_t i = 0; i < std::size(actionAndKey); ++i) {
    phones.push_back(std::make_unique<TestPhone>());
    connect(*phones.back(), static_cast<int64_t>(i) + 1);
    ASSERT_TRUE(readLine(*phones.back()));
  }
  TestTasks senders;
  for (std::size_t i = 0; i < phones.size(); ++i)
    startTestTask(senders, [&phone = *phones[i], action = actionAndKey[i].first] {
      for (int n = 0; n < commandsPerPhone; ++n) {
        sendText(phone, "{\"action\":\"" + action.substr(0, 4));
        sendText(phone, action.substr(4) + "\"}\n{\"action\":\"bench.nothing\"}\n");
      }
    });
  for (int turn = 0; turn < 5; ++turn) {
    EXPECT_TRUE(periodicSnapshotTurn());
    for (auto& p : phones) {
      const auto line = readLine(*p);
      ASSERT_TRUE(line);
      EXPECT_TRUE(line->starts_with(R"({"type":"state","appName":")") && line->ends_with(R"(,"fps":60})")) << *line;
    }
  }
  finishTestTasks(senders);
  for (const auto& [action, key] : actionAndKey) {
    const std::string up = key + " up", down = key + " down";
    EXPECT_TRUE(eventually([&] { return eventCount(up) == commandsPerPhone; }))
        << action << ": " << eventCount(up) << " of " << commandsPerPhone;
    EXPECT_EQ(eventCount(down), commandsPerPhone) << action;
  }
  const auto events = fakeInputEvents();
  EXPECT_EQ(events.size(), 3 * phones.size() * commandsPerPhone) << "a press, a pause and a release each, nothing else";
  phones.clear();
  EXPECT_TRUE(eventually([] { return getClientCount() == 0; }));
}

// One address holds at most 64 connections; one more is closed before any
// byte, while another address is served at once and a freed place can be taken again.
TEST_F(ConnectionServer, OnePeerAddressHoldsALimitedNumberOfConnections) {
  std::vector<std::unique_ptr<TestPhone>> held;
  for (std::size_t i = 0; i < 64; ++i) {
    held.push_back(std::make_unique<TestPhone>());
    connectPhone(*held.back(), loopbackServerPort());
    ASSERT_TRUE(readLine(*held.back())) << "connection " << i;
  }
  TestPhone beyond;
  connectPhone(beyond, loopbackServerPort());
  EXPECT_TRUE(closedWithoutData(beyond));

  TestPhone otherDevice;
  otherDevice.socket.open(asio::ip::tcp::v4());
  otherDevice.socket.bind({asio::ip::make_address_v4("127.0.0.2"), 0});
  connectPhone(otherDevice, loopbackServerPort());
  EXPECT_TRUE(readLine(otherDevice));

  held.pop_back();
  ASSERT_TRUE(eventually([] { return getClientCount() == 64; }));
  TestPhone again;
  connectPhone(again, loopbackServerPort());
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

  const std::string payload(64 * 1024, 'x');
  int sent = 0;
  std::size_t bytesSent = 0;
  for (; sent < 2000 && getClientCount() == 2; ++sent) {
    const std::string body = std::to_string(sent) + ":" + payload;
    broadcastLine(std::make_shared<const std::string>(body + "\n"));
    bytesSent += body.size() + 1;
    const auto got = readLine(reader);
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, body);
  }
  EXPECT_LT(sent, 2000) << "the stalled phone was never dropped";
  EXPECT_GT(bytesSent, 2u * 1024 * 1024) << "dropped before its backlog could pass the limit";
  EXPECT_TRUE(eventually([] { return getClientCount() == 1; }));

  EXPECT_TRUE(periodicSnapshotTurn());
  EXPECT_TRUE(readLine(reader));

  // What reached the stalled phone before the drop is whole lines in order, then the end: none
  // lost in the middle of its stream.
  int lines = 0;
  while (const auto line = readLine(stalled)) {
    if (line->starts_with("{")) continue;  // its first snapshot
    ASSERT_EQ(*line, std::to_string(lines) + ":" + payload);
    ++lines;
  }
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, sent);
}

// Quick commands run on the network task, the others on a command task: one phone's commands
// still take effect in the order sent, however the lines fall into reads.
TEST_F(ConnectionServer, QuickAndWaitingCommandsKeepTheirOrder) {
  resetFakeInput();
  resetFakeGdi();
  fakeGdi.cursorPos = {100, 100};
  // The cursor is read again after a pause in the moves; on a held clock that moves only by the
  // program's own pauses, the first move reads it and the rest follow on however slow the run.
  lastMouseMoveMs = 0;
  holdFakeClock(1'700'000'000'000);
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

// However a phone's connection ends (it closes, or the server closes it: pausing goes the way a
// drop for a backlog goes), a left button it still holds is released once; a phone that released
// it gets no second release.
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

// However a connection ends while its lines wait (its phone resets it after a partial line, a
// line passes 64 KiB, the service pauses in the middle of a batch on a command worker), what came
// before runs, nothing after it does, and the connection is finished.
TEST_F(ConnectionServer, ConnectionEndingMidStreamRunsWhatCameBeforeAndNothingAfter) {
  const std::string enter = R"({"action":"kbd.enter"})" "\n", space = R"({"action":"kbd.space"})";
  enum End { resetAfterFragment, overlongLine, pauseMidBatch };
  const struct {
    const char* what;
    End end;
    std::string text;  // sent in one write, so that it arrives in one read where it fits
  } cases[] = {
      {"reset after a partial line", resetAfterFragment, enter + space},
      {"overlong line", overlongLine, enter + "{\"text\":\"" + std::string(70'000, 'x') + "\"}\n" + space + "\n"},
      {"pause in the middle of a batch", pauseMidBatch, enter + space + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetFakeInput();
    if (c.end == pauseMidBatch) {
      // The service pauses while the first command is under way on its worker.
      setFakeSleepHook([paused = std::make_shared<std::atomic<bool>>(false)](DWORD ms) {
        logFakeInputEvent("sleep " + std::to_string(ms));
        if (!paused->exchange(true)) toggleServicePause();
      });
    }
    TestPhone phone;
    connect(phone, 1);
    ASSERT_TRUE(readLine(phone));
    const auto server = serverSideOf(phone);
    ASSERT_TRUE(server);
    ASSERT_TRUE(sendText(phone, c.text));
    ASSERT_TRUE(eventually([] { return eventCount("Enter up") == 1; }));
    if (c.end == resetAfterFragment) {
      phone.socket.set_option(asio::socket_base::linger(true, 0));
      phone.socket.close();  // a reset, not an orderly end
    }
    EXPECT_TRUE(eventually([&] { return finished(server); }));
    EXPECT_EQ(getClientCount(), 0);
    if (c.end == pauseMidBatch) toggleServicePause();
    EXPECT_EQ(fakeInputEvents(), (std::vector<std::string>{"Enter down", "sleep 12", "Enter up"}));
  }
}

// A send that fails takes the phone out of the count at once, before any read notices the broken
// connection: nobody counts a phone that cannot be written to, or queues more to it.
TEST_F(ConnectionServer, FailedWriteLeavesTheCountAtOnce) {
  asio::io_context io;  // this connection's network task, never run: the send is tried at once
  const auto c = std::make_shared<Connection>(asio::ip::tcp::socket(io));
  c->socket.open(asio::ip::tcp::v4());  // never connected: every send fails
  c->greeted = true;                     // past its first snapshot
  {
    std::lock_guard lock(clientsMu);
    clients.insert(c);
  }
  ASSERT_EQ(getClientCount(), 1);
  EXPECT_EQ(queueLine(c, std::make_shared<const std::string>("{}\n")), QueueResult::Closed);
  EXPECT_EQ(getClientCount(), 0);
  EXPECT_EQ(c->endReason, PhoneEnd::writeFailed);
  EXPECT_EQ(queueLine(c, std::make_shared<const std::string>("{}\n")), QueueResult::Closed);
}

// Pausing while the network task waits to write to a phone that stopped reading: the pending
// write and read are woken (the socket is shut down; on Windows the calls are cancelled too), the
// connection is finished on the network task and the button the phone held is let go.
TEST_F(ConnectionServer, PausingWakesAWritePendingToAStalledPhone) {
  resetFakeInput();
  TestPhone stalled;
  connect(stalled, 1);
  ASSERT_TRUE(sendText(stalled, R"({"action":"mouse.left_down"})" "\n"));
  ASSERT_TRUE(eventually([] { return eventCount("LEFTDOWN") == 1; }));
  const auto server = serverSideOf(stalled);
  ASSERT_TRUE(server);

  // Once the socket buffers are full, lines stay queued behind a write that waits.
  const std::string body(64 * 1024, 'x');
  const Line line = std::make_shared<const std::string>(body + "\n");
  ASSERT_TRUE(eventually([&] {
    broadcastLine(line);
    std::lock_guard lock(server->queueMu);
    return server->writing && server->queuedBytes >= 8 * line->size();
  }));
  ASSERT_EQ(getClientCount(), 1);

  toggleServicePause();
  EXPECT_TRUE(eventually([&] { return finished(server); }));
  EXPECT_TRUE(eventually([] { return eventCount("LEFTUP") == 1; }));
  toggleServicePause();

  // The phone finds whole lines, then the end.
  int lines = 0;
  while (const auto got = readLine(stalled)) {
    if (got->starts_with("{")) continue;  // its first snapshot
    ASSERT_EQ(*got, body);
    ++lines;
  }
  EXPECT_GT(lines, 0);
}

// Once the quit has closed the gate, a batch runs nothing more and ends its connection; before,
// every command runs.
TEST(CommandWorkers, NoCommandStartsOnceTheQuitClosedTheGate) {
  initSharedState();
  resetFakeInput();
  asio::io_context io;
  const auto c = std::make_shared<Connection>(asio::ip::tcp::socket(io));
  std::vector<IncomingCmd> batch(2);
  batch[0].Action = "media.play_pause";
  batch[1].Action = "media.next";
  QuitGate gate;
  EXPECT_FALSE(runCommands(c, batch, gate));
  const auto both = fakeInputEvents();
  EXPECT_EQ(std::count_if(both.begin(), both.end(), [](const std::string& e) { return e.ends_with(" up"); }), 2)
      << "both keys were pressed";
  clearFakeInputEvents();
  gate.close(std::chrono::milliseconds(0));
  EXPECT_TRUE(runCommands(c, batch, gate)) << "the connection ends";
  EXPECT_TRUE(fakeInputEvents().empty());
}

// Two batches handed over back to back while one worker idles: each gets a worker of its own, so
// the second runs while the first is stuck in a Windows call that does not return.
TEST(CommandWorkers, QuickHandOversNeverShareOneIdleWorker) {
  initSharedState();
  resetFakeInput();
  resetFakeSleep();
  asio::io_context io;  // never run: the hand-back to the network task is not under test
  const auto phone = [&] { return std::make_shared<Connection>(asio::ip::tcp::socket(io)); };
  const auto batchOf = [](const char* action) {
    std::vector<IncomingCmd> batch(1);
    batch[0].Action = action;
    return batch;
  };
  // One worker runs a first batch and goes idle.
  auto first = batchOf("media.next");
  ASSERT_TRUE(handToCommandWorker(phone(), first, commandsDoneIgnored));
  ASSERT_TRUE(eventually([] {
    std::lock_guard lock(workersMu);
    return idleCommandWorkers == 1 && waitingConnections.empty();
  }));
  // Whichever of the next two key chords pauses first hangs there until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> stuck{false};
  setFakeSleepHook([&](DWORD) {
    if (!stuck.exchange(true)) EXPECT_TRUE(arrives(released)) << "the test never let the chord go";
  });
  clearFakeInputEvents();
  auto one = batchOf("media.play_pause");
  auto two = batchOf("media.prev");
  ASSERT_TRUE(handToCommandWorker(phone(), one, commandsDoneIgnored));
  ASSERT_TRUE(handToCommandWorker(phone(), two, commandsDoneIgnored));
  const auto oneChordDone = [] {
    const auto events = fakeInputEvents();
    return std::count(events.begin(), events.end(), "MediaPlay up") +
               std::count(events.begin(), events.end(), "MediaPrev up") ==
           1;
  };
  const bool otherRan = eventually(oneChordDone);
  release.set_value();
  EXPECT_TRUE(otherRan) << "one batch waited behind the stuck one";
  EXPECT_TRUE(eventually([] {
    std::lock_guard lock(workersMu);
    return waitingConnections.empty() && idleCommandWorkers == commandWorkers;
  }));
  setFakeSleepHook(nullptr);
}

// The pool stops at 64 workers: with 64 phones stuck in a key chord, a 65th batch starts no
// thread of its own but waits, and the first worker to finish runs it.
TEST(CommandWorkers, SixtyFourStuckPhonesHoldTheWholePoolAndTheNextBatchWaitsForTheFirstToFinish) {
  initSharedState();
  resetFakeInput();
  resetFakeSleep();
  asio::io_context io;  // never run: the hand-back to the network task is not under test
  std::vector<std::shared_ptr<Connection>> phones;
  const auto handOver = [&] {
    std::vector<IncomingCmd> batch(1);
    batch[0].Action = "media.play_pause";
    phones.push_back(std::make_shared<Connection>(asio::ip::tcp::socket(io)));
    return handToCommandWorker(phones.back(), batch, commandsDoneIgnored);
  };
  // Every chord hangs in its key's hold until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> stuck{0};
  setFakeSleepHook([&](DWORD) {
    ++stuck;
    EXPECT_TRUE(arrives(released)) << "the test never let the chords go";
  });
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(handOver());
  const bool allStuck = eventually([&] { return stuck == 64; });
  ASSERT_TRUE(handOver()) << "the 65th batch is taken";
  {
    std::lock_guard lock(workersMu);
    EXPECT_EQ(commandWorkers, 64) << "the pool's bound";
    EXPECT_EQ(waitingConnections.size(), 1u) << "the 65th waits";
  }
  release.set_value();
  EXPECT_TRUE(allStuck) << "each of 64 phones had a worker of its own";
  EXPECT_TRUE(eventually([] {
    const auto events = fakeInputEvents();
    return std::count(events.begin(), events.end(), "MediaPlay up") == 65;
  })) << "the waiting batch ran once a worker was free";
  EXPECT_TRUE(eventually([] {
    std::lock_guard lock(workersMu);
    return waitingConnections.empty() && idleCommandWorkers == commandWorkers;
  }));
  setFakeSleepHook(nullptr);
}

// A phone dropped while its batch runs (by a pause, even one undone at once, or to make room for
// another phone) has the rest of the batch dropped with it.
TEST(CommandWorkers, TheRestOfABatchGoesWithItsConnection) {
  initSharedState();
  resetFakeInput();
  resetFakeSleep();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.open(asio::ip::tcp::v4());
  const auto c = std::make_shared<Connection>(std::move(socket));
  std::vector<IncomingCmd> batch(2);
  batch[0].Action = "media.play_pause";
  batch[1].Action = "media.next";
  // The first chord hangs in its key's hold until the connection has been closed.
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  setFakeSleepHook([&](DWORD) {
    if (!first.exchange(false)) return;
    holding.set_value();
    EXPECT_TRUE(arrives(released)) << "the test never let the hold go";
  });
  clearFakeInputEvents();
  bool stopped = false;
  TestTasks worker;
  startTestTask(worker, [&] {
    win::joinDisplay();  // as a command worker does
    stopped = runCommands(c, batch);
  });
  std::future<void> holds = holding.get_future();
  const bool held = arrives(holds);
  closeConnection(*c);
  release.set_value();
  finishTestTasks(worker);
  ASSERT_TRUE(held);
  EXPECT_TRUE(stopped) << "the connection must end";
  EXPECT_THAT(fakeInputEvents(), ::testing::ElementsAre("MediaPlay down", "MediaPlay up"));
  setFakeSleepHook(nullptr);
}

// At quit the network task finishes the closed phones (a button held for a drag is let go); the
// quit looks every 5 ms and gives up after 2 s on the tick, so a stuck phone cannot hold the
// process.
TEST(QuitOnFake, TheQuitWaitsTwoSecondsForTheClosedPhonesLookingEvery5ms) {
  const struct {
    int finishedAtPause;  // 0: never
    std::vector<DWORD> pauses;
  } cases[] = {{0, std::vector<DWORD>(400, 5)}, {7, std::vector<DWORD>(7, 5)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finishedAtPause);
    initSharedState();
    resetFakeSleep();
    fakeDiskSetTick(50'000);
    connectionsUnfinished = 1;
    tickFollowsPauses([&](int count, DWORD) {
      if (count == c.finishedAtPause) connectionsUnfinished = 0;
    });
    stopServiceForQuit();
    const std::vector<DWORD> pauses = fakeSleep.sleeps;
    resetFakeSleep();
    EXPECT_EQ(pauses, c.pauses);
    connectionsUnfinished = 0;
  }
  initSharedState();
}

}  // namespace
