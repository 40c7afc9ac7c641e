// Where a phone's input cannot reach anyone: a window of higher rights in front, a locked or
// disconnected session, the secure desktop; and what the stream does meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <thread>

#include "command_fixture.h"
#include "commands/actions.h"
#include "core/clocks.h"
#include "core/state.h"
#include "fake/fake_disk.h"
#include "fake/fake_gdi.h"
#include "fake/fake_session.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "screen/stream.h"
#include "service/connection.h"
#include "service/connection_server.h"
#include "service/port_retry.h"
#include "service/snapshots.h"
#include "shell/session_watch.h"
#include "tick_timers.h"
#include "waiting.h"

namespace {

using ::testing::ElementsAre;

class Sessions : public ::testing::Test {
 public:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeGdi();
    resetFakeSystem();
    resetFakeInput();  // hooks the pauses into the input log
    connectServiceCalls();
    fakeGdi.screenW = 640, fakeGdi.screenH = 360;
    notepad = addFakeWindow("Untitled - Notepad", "Notepad", "C:\\Windows\\notepad.exe");
    fakeWindows.foreground = notepad;
  }
  void TearDown() override {
    endCommandSession();
    resetFakeSleep();
    connectServiceCalls();
    initSharedState();
  }

  // A window of another process in front, at integrity level `level`.
  HWND frontWindowAt(DWORD level, const std::string& exe = "C:\\Windows\\System32\\Taskmgr.exe") {
    const HWND w = addFakeWindow("Task Manager", "TaskManagerWindow", exe);
    DWORD pid = 0;
    win::GetWindowThreadProcessId(w, &pid);
    fakeWindows.processes[pid].integrity = level;
    fakeWindows.foreground = w;
    return w;
  }

  HWND notepad = nullptr;
};

std::string subtitle() { return buildSyncPacket().ContextSubtitle; }

// Acts at the n-th pause of a command (from 1), keeping the pauses in the input log.
void atPause(int n, std::function<void()> act) {
  auto count = std::make_shared<int>(0);
  setFakeSleepHook([=](DWORD ms) {
    logFakeInputEvent("sleep " + std::to_string(ms));
    if (++*count == n) act();
  });
}

bool anyPress(const Events& events) {
  return std::any_of(events.begin(), events.end(), [](const std::string& e) {
    return e.ends_with(" down") || e.starts_with("type") || e == "LEFTDOWN" || e.starts_with("WHEEL");
  });
}

// Windows drops injected input into a window of higher integrity and still reports it sent; the
// fake does the same, so only the program's own check can tell the person.
TEST_F(Sessions, TheFakeDropsInputIntoAHigherWindowAndReportsItSent) {
  frontWindowAt(0x3000);
  INPUT records[2] = {};
  records[0].type = records[1].type = INPUT_KEYBOARD;
  records[0].ki.wScan = records[1].ki.wScan = 'a';
  records[0].ki.dwFlags = KEYEVENTF_UNICODE;
  records[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
  EXPECT_EQ(win::SendInput(2, records, sizeof(INPUT)), 2u);
  win::keybd_event('A', static_cast<BYTE>(win::MapVirtualKeyW('A', MAPVK_VK_TO_VSC)), 0, 0);
  EXPECT_TRUE(fakeInputEvents().empty());
}

TEST_F(Sessions, InputIsHeldBackExactlyWhileTheWindowInFrontOutranksTheProgram) {
  struct Case {
    const char* what;
    std::function<void(Sessions&)> front;
    bool held;
  } cases[] = {
      {"elevated (high)", [](Sessions& s) { s.frontWindowAt(0x3000); }, true},
      {"system", [](Sessions& s) { s.frontWindowAt(0x4000); }, true},
      {"a process that cannot be opened",
       [](Sessions& s) {
         const HWND w = s.frontWindowAt(0x2000);
         DWORD pid = 0;
         win::GetWindowThreadProcessId(w, &pid);
         fakeWindows.processes[pid].openable = false;
       },
       true},
      {"a token that cannot be read",
       [](Sessions& s) {
         const HWND w = s.frontWindowAt(0x2000);
         DWORD pid = 0;
         win::GetWindowThreadProcessId(w, &pid);
         fakeWindows.processes[pid].tokenReadable = false;
       },
       true},
      {"the same level", [](Sessions& s) { s.frontWindowAt(0x2000); }, false},
      {"a lower level (a sandboxed browser)", [](Sessions& s) { s.frontWindowAt(0x1000); }, false},
      {"no window in front", [](Sessions&) { fakeWindows.foreground = nullptr; }, false},
      {"a window that has gone", [](Sessions&) { fakeWindows.foreground = fakeHwnd(0x9990); }, false},
      {"the program itself elevated, the window too",
       [](Sessions& s) {
         fakeWindows.ownIntegrity = 0x3000;
         s.frontWindowAt(0x3000);
       },
       false},
  };
  const struct {
    const char* act;
    std::optional<std::string> text;
  } commands[] = {{"gen.copy", std::nullopt}, {"kbd.type", "ab"}, {"mouse.click", std::nullopt}, {"mouse.scroll", "0,-3"}};
  for (const auto& c : cases) {
    SetUp();
    c.front(*this);
    for (const auto& cmd : commands) {
      const Events events = run(cmd.act, std::nullopt, cmd.text);
      EXPECT_EQ(anyPress(events), !c.held) << c.what << ", " << cmd.act << ": " << ::testing::PrintToString(events);
    }
    EXPECT_EQ(inputHeldForHigherWindow.load(), c.held ? std::size(commands) : 0u) << c.what;
    EXPECT_EQ(subtitle() == "YÖNETİCİ PENCERESİ", c.held) << c.what;
    TearDown();
  }
}

TEST_F(Sessions, HeldInputIsToldOncePerBurstAndTheSubtitleLastsWhileTheWindowStaysInFront) {
  static std::atomic<int> balloons;
  balloons = 0;
  serviceCalls.inputHeldForHigherWindow = [] { ++balloons; };
  frontWindowAt(0x3000);
  for (uint64_t tick : {1000, 5000, 14999}) {  // each less than 10 s after the previous one
    fakeDiskSetTick(tick);
    run("gen.copy");
  }
  EXPECT_EQ(balloons, 1);
  EXPECT_EQ(subtitle(), "YÖNETİCİ PENCERESİ");
  fakeDiskSetTick(24999);  // 10 s after the last
  run("gen.paste");
  EXPECT_EQ(balloons, 2) << "a new burst";
  EXPECT_EQ(inputHeldForHigherWindow.load(), 4u);

  fakeWindows.foreground = notepad;  // the elevated window went
  EXPECT_NE(subtitle(), "YÖNETİCİ PENCERESİ");
  EXPECT_EQ(run("gen.copy"), keys("Ctrl down, sleep 12, C down, sleep 12, C up, Ctrl up"));
}

// A command decides at its first press: the elevated window that goes halfway through does not
// let the rest of it through, and its releases still go, so no key is left down.
TEST_F(Sessions, AWindowThatChangesDuringACommandLeavesItWholeOrUnpressed) {
  const HWND elevated = frontWindowAt(0x3000);
  atPause(1, [&] { fakeWindows.foreground = notepad; });  // the elevated window closes
  const Events gone = run("gen.copy");
  EXPECT_FALSE(anyPress(gone)) << ::testing::PrintToString(gone);
  EXPECT_THAT(gone, ElementsAre("sleep 12", "sleep 12", "C up", "Ctrl up"));

  fakeWindows.foreground = notepad;
  atPause(1, [&] { fakeWindows.foreground = elevated; });  // it comes back halfway
  const Events came = run("gen.copy");
  // Pressed before it came; what follows Windows drops on the way, as it would.
  EXPECT_THAT(came, ElementsAre("Ctrl down", "sleep 12", "sleep 12"));
  EXPECT_EQ(inputHeldForHigherWindow.load(), 1u);
}

TEST_F(Sessions, SessionChangesTable) {
  static std::atomic<int> letGo, takenBack;
  struct Case {
    WPARAM change;
    bool away;
    int letGo, takenBack;
  } cases[] = {
      {WTS_SESSION_LOCK, true, 0, 0},         {WTS_SESSION_UNLOCK, false, 0, 0},
      {WTS_CONSOLE_DISCONNECT, true, 1, 0},   {WTS_CONSOLE_CONNECT, false, 1, 1},
      {WTS_REMOTE_DISCONNECT, true, 2, 1},    {WTS_CONSOLE_DISCONNECT, true, 2, 1},  // already away
      {WTS_REMOTE_CONNECT, false, 2, 2},      {WTS_SESSION_LOGON, false, 2, 2},
      {WTS_SESSION_LOGOFF, false, 2, 2},      {0x99, false, 2, 2},
  };
  letGo = takenBack = 0;
  serviceCalls.letGoOfPorts = [] { ++letGo; };
  serviceCalls.takePortsBack = [] { ++takenBack; };
  for (const auto& c : cases) {
    onSessionChange(c.change);
    EXPECT_EQ(sessionAway(), c.away) << c.change;
    EXPECT_EQ(letGo, c.letGo) << c.change;
    EXPECT_EQ(takenBack, c.takenBack) << c.change;
  }
}

TEST_F(Sessions, WhileLockedCommandsAreDroppedAndCountedAndTheSubtitleSaysSo) {
  fakeSession.locked = true;
  onSessionChange(WTS_SESSION_LOCK);
  EXPECT_EQ(subtitle(), "EKRAN KİLİTLİ");
  for (const char* act : {"gen.copy", "mouse.click", "mouse.move"}) EXPECT_TRUE(run(act, std::nullopt, "5,5").empty()) << act;
  EXPECT_EQ(commandsDroppedWhileAway.load(), 3u);

  // The lock screen over an elevated window: the lock is what the phone is told.
  frontWindowAt(0x3000);
  EXPECT_EQ(subtitle(), "EKRAN KİLİTLİ");
  fakeWindows.foreground = notepad;

  fakeSession.locked = false;
  onSessionChange(WTS_SESSION_UNLOCK);
  EXPECT_EQ(run("gen.copy"), keys("Ctrl down, sleep 12, C down, sleep 12, C up, Ctrl up"));
  EXPECT_NE(subtitle(), "EKRAN KİLİTLİ");
  EXPECT_EQ(commandsDroppedWhileAway.load(), 3u);
}

// The secure desktop sends no notice: a snapshot sees it, and the one after it has gone sees that.
TEST_F(Sessions, TheSecureDesktopIsSeenByTheSnapshots) {
  fakeSession.secureDesktop = true;
  EXPECT_EQ(subtitle(), "EKRAN KİLİTLİ");
  EXPECT_TRUE(run("gen.copy").empty());
  EXPECT_EQ(commandsDroppedWhileAway.load(), 1u);
  fakeSession.secureDesktop = false;
  EXPECT_NE(subtitle(), "EKRAN KİLİTLİ");
  EXPECT_EQ(run("gen.copy"), keys("Ctrl down, sleep 12, C down, sleep 12, C up, Ctrl up"));
}

// The notice comes halfway through a chord: its remaining presses are held back, its releases go,
// and the next command is dropped.
TEST_F(Sessions, ALockDuringACommandLetsGoOfItsKeysAndPressesNoMore) {
  atPause(1, [] { onSessionChange(WTS_SESSION_LOCK); });
  const Events events = run("finder.new_folder");  // Ctrl+Shift+N
  EXPECT_THAT(events, ElementsAre("Ctrl down", "Shift down", "sleep 12", "sleep 12", "N up", "Shift up", "Ctrl up"));
  EXPECT_TRUE(run("gen.copy").empty());
  EXPECT_EQ(commandsDroppedWhileAway.load(), 1u);
}

// A drag that the lock interrupts is let go of, and the phone's stream switch is followed: what
// presses nothing still runs (here Windows has not yet switched desktops when the notice comes).
TEST_F(Sessions, ReleasesAndTheStreamSwitchStillRunWhileLocked) {
  EXPECT_THAT(run("mouse.left_down"), ElementsAre("LEFTDOWN"));
  run("trackpad.stream_start", std::nullopt, "full");
  onSessionChange(WTS_SESSION_LOCK);
  EXPECT_THAT(run("mouse.left_up"), ElementsAre("LEFTUP"));
  EXPECT_TRUE(run("mouse.left_down").empty());
  run("trackpad.stream_stop");
  EXPECT_FALSE(screenStreamActive);
  EXPECT_EQ(commandsDroppedWhileAway.load(), 1u);
}

// --- The stream ---

struct StopLoop {};

struct OnePhone {
  asio::io_context io;
  std::shared_ptr<Connection> c = std::make_shared<Connection>(asio::ip::tcp::socket(io));
  OnePhone() {
    c->greeted = true;
    std::lock_guard lock(clientsMu);
    clients.insert(c);
  }
  ~OnePhone() {
    std::lock_guard lock(clientsMu);
    clients.erase(c);
  }
  void take() {
    std::lock_guard lock(c->queueMu);
    c->queue.clear();
    c->queuedBytes = 0;
  }
};

void streamOn() {
  std::lock_guard lock(screenStreamMu);
  screenStreamActive = true;
  screenStreamMode = "full";
}

using Throttling = std::vector<std::pair<ULONG, ULONG>>;
constexpr ULONG bothKinds = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;

// An unreadable screen (the secure desktop) is tried again after 16, 32, ... ms up to a second,
// with neither the fine timer nor the opt-out from throttling held meanwhile; the frame that comes
// through brings the 8 ms pace, the timer and the opt-out back.
TEST_F(Sessions, FailedCapturesBackOffToASecondAndAFrameBringsThePaceBack) {
  OnePhone phone;
  streamOn();
  fakeSession.secureDesktop = true;
  std::vector<DWORD> pauses;
  std::vector<std::size_t> timersHeld;
  setFakeSleepHook([&](DWORD ms) {
    phone.take();
    pauses.push_back(ms);
    timersHeld.push_back(fakeGdi.timerPeriods.size());
    if (pauses.size() == 10) fakeSession.secureDesktop = false;
    if (pauses.size() == 12) throw StopLoop{};
  });
  EXPECT_THROW(runScreenStreamLoop(), StopLoop);
  EXPECT_EQ(pauses, (std::vector<DWORD>{8, 16, 32, 64, 128, 256, 512, 1000, 1000, 1000, 8, 8}));
  EXPECT_EQ(timersHeld, (std::vector<std::size_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(fakeSession.throttling, (Throttling{{bothKinds, 0}, {0, 0}, {bothKinds, 0}}));
  EXPECT_FALSE(secureDesktopUp) << "the frame that came through says the desktop is ours again";
}

// Locked: nothing is captured and the task sleeps without the fine timer until the unlock wakes it.
TEST_F(Sessions, TheStreamSleepsWhileTheSessionIsLockedAndTheUnlockWakesIt) {
  OnePhone phone;
  streamOn();
  fakeSession.locked = true;
  onSessionChange(WTS_SESSION_LOCK);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  setFakeSleepHook([&](DWORD) {
    {
      std::lock_guard lock(phone.c->queueMu);
      if (!phone.c->queue.empty()) ++frames;
    }
    phone.take();
    if (stop) throw StopLoop{};
  });
  std::thread loop([] {
    try {
      runScreenStreamLoop();
    } catch (const StopLoop&) {
    }
  });
  ASSERT_TRUE(eventually([] { return screenStreamAsleep.load(); }));
  EXPECT_EQ(fakeGdi.calls["GetDC"], 0);
  EXPECT_TRUE(fakeGdi.timerPeriods.empty());
  {
    std::lock_guard lock(fakeSession.mu);
    EXPECT_TRUE(fakeSession.throttling.empty() || fakeSession.throttling.back() == std::make_pair(ULONG{0}, ULONG{0}));
  }

  fakeSession.locked = false;
  onSessionChange(WTS_SESSION_UNLOCK);
  EXPECT_TRUE(eventually([&] { return frames > 0; })) << "frames again after the unlock";
  stop = true;
  joinWithin(loop, "the stream loop");
}

// --- The ports ---

// Kept for the life of the test program, as the service's ports are: the registry of kept ports
// outlives every test.
struct KeptListener {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::ip::tcp::endpoint at;
  std::atomic<int> listens{0};
  KeptListener() {
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    at = probe.local_endpoint();
    probe.close();
    const auto open = [this] { listenWithRetry(acceptor, at, 1ms, [this] { ++listens; }); };
    keepPortForSession(
        io.get_executor(),
        [this] {
          asio::error_code ignored;
          acceptor.close(ignored);
        },
        open);
    open();
    std::thread([this] {
      const auto keep = asio::make_work_guard(io);
      io.run();
    }).detach();
  }
};

bool canBind(const asio::ip::tcp::endpoint& at) {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io);
  asio::error_code ec;
  a.open(at.protocol(), ec);
  if (!ec) a.bind(at, ec);
  return !ec;
}

// A disconnected session lets go of its port, so that the other user's copy can take it; on
// connecting again it takes it back, with the retries, as soon as the other copy lets go.
TEST_F(Sessions, ADisconnectedSessionLetsGoOfItsPortAndTakesItBackWhenFree) {
  static KeptListener& kept = *new KeptListener;
  ASSERT_TRUE(eventually([] { return kept.listens == 1; }));
  EXPECT_FALSE(canBind(kept.at));

  letGoOfPorts();
  ASSERT_TRUE(eventually([] { return canBind(kept.at); })) << "let go of";
  // The other user's copy takes it meanwhile.
  asio::io_context otherIo;
  asio::ip::tcp::acceptor other(otherIo, kept.at);
  takePortsBack();
  EXPECT_TRUE(eventually([] { return tcpListenerState == portUnavailable; }));
  EXPECT_EQ(kept.listens, 1);
  other.close();  // that session is disconnected in turn
  fakeDiskSetTick(win::GetTickCount64() + 1);  // the retry waits on the tick
  EXPECT_TRUE(eventually([] { return kept.listens == 2; })) << "taken back by the retries";
  EXPECT_FALSE(canBind(kept.at));

  // A retry pending when the port is let go of does not open it again.
  letGoOfPorts();
  ASSERT_TRUE(eventually([] { return canBind(kept.at); }));
  asio::ip::tcp::acceptor holder(otherIo, kept.at);
  takePortsBack();
  EXPECT_TRUE(eventually([] { return tcpListenerState == portUnavailable; }));
  letGoOfPorts();
  holder.close();
  // Past the time of the retry pending from before the letting go, which has then had its turn.
  ASSERT_TRUE(tickReached(kept.io, win::GetTickCount64() + 1)) << "the port's context ran the retry's turn";
  EXPECT_TRUE(canBind(kept.at)) << "a retry from before the letting go opened it again";
  EXPECT_EQ(kept.listens, 2);
  takePortsBack();
  EXPECT_TRUE(eventually([] { return kept.listens == 3; }));
  EXPECT_FALSE(canBind(kept.at));
}

}  // namespace
