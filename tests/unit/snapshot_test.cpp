// Snapshot assembly over the scripted desktop: the media clock and where each field comes from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <thread>
#include <vector>

#include "fake/fake_disk.h"
#include "fake/fake_event.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "core/media_clock.h"
#include "core/state.h"
#include "core/task.h"
#include "service/connection.h"
#include "service/snapshots.h"
#include "waiting.h"

namespace {

class SnapshotAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeSystem();
  }
  void bringToFront(const std::string& title, const std::string& cls, const std::string& exe) {
    fakeWindows.foreground = addFakeWindow(title, cls, exe);
  }
};

const char* chromeExe = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";

TEST_F(SnapshotAssembly, MediaClockAdvancesHalfASecondPerBuildAndStopsAtTheEnd) {
  bringToFront("Cooking pasta at home - YouTube - Google Chrome", "Chrome_WidgetWin_1", chromeExe);
  curPlaying = true;
  for (int build = 1; build <= 400; ++build) {
    const SyncPacket p = buildSyncPacket();
    const double expected = std::min(180.0, build * 0.5);
    ASSERT_EQ(p.MediaCurrentTime, expected) << build;
    ASSERT_EQ(p.MediaProgress, expected / 180) << build;
    ASSERT_EQ(p.ScrubberValue, expected / 180);
    ASSERT_EQ(p.MediaDuration, 180);
    ASSERT_EQ(p.ScrubberLabel, "Video Zaman");
    ASSERT_EQ(p.ScrubberAction, "yt.scrub");
    ASSERT_TRUE(p.IsYouTubeInSafari);
  }
  EXPECT_TRUE(curPlaying);  // reaching the end does not stop playback
}

TEST_F(SnapshotAssembly, OutsideScrubberModesMediaFieldsAreZeroWhileTheClockRuns) {
  bringToFront("Some tool", "ToolWindow", "C:\\Tools\\tool.exe");
  curPlaying = true;
  for (int build = 0; build < 10; ++build) {
    const SyncPacket p = buildSyncPacket();
    EXPECT_EQ(p.ContextMode, "general");
    EXPECT_EQ(p.MediaCurrentTime, 0);
    EXPECT_EQ(p.MediaProgress, 0);
    EXPECT_EQ(p.MediaDuration, 0);
    EXPECT_FALSE(p.ScrubberLabel);
    EXPECT_FALSE(p.ScrubberAction);
    EXPECT_TRUE(p.IsPlaying);
  }
  // A later switch to a video shows the position reached meanwhile.
  bringToFront("Trailer - YouTube - Google Chrome", "Chrome_WidgetWin_1", chromeExe);
  EXPECT_EQ(buildSyncPacket().MediaCurrentTime, 5.5);
}

TEST_F(SnapshotAssembly, FieldsMirrorTheirSources) {
  bringToFront("Weekly plan - Google Chrome", "Chrome_WidgetWin_1", chromeExe);
  const SyncPacket p = buildSyncPacket();
  EXPECT_EQ(p.Type, "state");
  EXPECT_EQ(p.AppName, "Google Chrome");
  EXPECT_EQ(p.ContextMode, "safari_general");
  EXPECT_EQ(p.MediaTitle, "Google Chrome");
  EXPECT_EQ(p.MediaArtist, "Weekly plan");
  EXPECT_EQ(p.ContextSubtitle, "Weekly plan");
  EXPECT_EQ(p.Volume, 0.65);
  EXPECT_EQ(p.Brightness, 0.8);
  EXPECT_FALSE(p.HasTextSelection);
  EXPECT_TRUE(p.HasClipboard);
  EXPECT_EQ(p.ClipboardHistory, std::vector<std::string>{});
  EXPECT_EQ(p.Row1Buttons->size(), 0u);
  EXPECT_EQ(p.Row2Buttons->size(), 0u);
  ASSERT_TRUE(p.RunningApps);
  EXPECT_EQ(p.RunningApps->front().BundleID, "com.google.Chrome");
  EXPECT_TRUE(p.RunningApps->front().IsActive);
  EXPECT_EQ(p.Fps, curFps.load());
  // One look at the foreground serves the context and the list, which so agree on it.
  EXPECT_EQ(std::count(fakeWindows.callLog.begin(), fakeWindows.callLog.end(), "GetForegroundWindow"), 1);
}

TEST_F(SnapshotAssembly, NoApplicationsMeansNoList) {
  const SyncPacket p = buildSyncPacket();
  EXPECT_FALSE(p.RunningApps);  // written as null
}

// The broadcaster and connecting phones build at the same moment: every build still advances
// the clock by exactly half a second, and the position and fraction stay in step.
TEST(ConcurrentMediaClock, EveryBuildAdvancesItOnce) {
  initSharedState();
  curPlaying = true;
  TestTasks builders;
  for (int t = 0; t < 4; ++t)
    startTestTask(builders, [] {
      for (int i = 0; i < 40; ++i) advanceMediaClock();
    });
  finishTestTasks(builders);
  EXPECT_EQ(readMediaClock().seconds, 80);
  EXPECT_EQ(readMediaClock().fraction, 80.0 / 180);
}

// A phone seeks while the broadcaster builds: every snapshot reports a position and a fraction
// of one and the same moment, never the fraction of one seek with the seconds of another.
TEST_F(SnapshotAssembly, ASeekRacingASnapshotBuildNeverTearsThePosition) {
  bringToFront("Cooking pasta at home - YouTube - Google Chrome", "Chrome_WidgetWin_1", chromeExe);
  std::atomic<bool> done{false};
  TestTasks seeker;
  startTestTask(seeker, [&] {
    for (int i = 0; !done; ++i) {
      if (i % 2)
        seekMediaClock(0.25);
      else
        stepMediaClock(120);
    }
  });
  for (int build = 0; build < 2000; ++build) {
    const SyncPacket p = buildSyncPacket();
    EXPECT_NEAR(p.MediaCurrentTime, 180 * p.MediaProgress, 1e-9) << build;
    if (::testing::Test::HasFailure()) break;
  }
  done = true;
  finishTestTasks(seeker);
}


// --- When snapshots are built and reused ---

class SnapshotTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeSystem();
    forgetRecentSnapshot();
    resetFakeSleep();
    holdFakeClock(1'800'000'000'000);
  }
  void TearDown() override { resetFakeSleep(); }
};

// A new phone is greeted with the last snapshot while it is young: a quarter second, or two
// seconds while a phone moves the pointer (the move ends 450 ms after the last one).
TEST_F(SnapshotTiming, AGreetingReusesTheLastSnapshotWhileItIsYoung) {
  const struct {
    int64_t age;         // of the last snapshot, ms
    int64_t sinceMove;   // since the last pointer move, ms; -1: none
    bool reused;
  } cases[] = {
      {0, -1, true},       {249, -1, true},    {250, -1, false},   {1999, 0, true},     {1999, 449, true},
      {1999, 450, false},  {2000, 0, false},   {-1, -1, false},  // a clock set back: not trusted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "age " << c.age << ", since move " << c.sinceMove);
    forgetRecentSnapshot();
    lastMouseMoveMs = 0;
    const Line first = greetingSnapshot();
    ASSERT_NE(first, nullptr);
    advanceFakeClock(c.age);
    if (c.sinceMove >= 0) lastMouseMoveMs = unixMs() - c.sinceMove;
    EXPECT_EQ(greetingSnapshot() == first, c.reused);
  }
}

// While a phone moves the pointer the periodic turn builds nothing; 450 ms after the last move it
// builds again.
TEST_F(SnapshotTiming, APeriodicTurnWaitsUntilThePointerIsStill) {
  asio::io_context io;
  const auto phone = std::make_shared<Connection>(asio::ip::tcp::socket(io));  // never greeted: sent nothing
  {
    std::lock_guard lock(clientsMu);
    clients.insert(phone);
  }
  const struct {
    int64_t sinceMove;  // -1: no move yet
    bool built;
  } cases[] = {{-1, true}, {0, false}, {449, false}, {450, true}, {-449, false}, {-450, true}};
  for (const auto& c : cases) {
    lastMouseMoveMs = c.sinceMove == -1 ? 0 : unixMs() - c.sinceMove;
    EXPECT_EQ(periodicSnapshotTurn(), c.built) << c.sinceMove;
  }
  std::lock_guard lock(clientsMu);
  clients.clear();
}

// The snapshot task on the fake tick: asleep without phones; a new phone is greeted at once and
// gets a fresh snapshot every 500 ms from its greeting on; with the last phone gone it sleeps
// again. Its waits are what the tick has to move by for the next turn.
// The task runs beside the test, so the ThreadSanitizer build runs it too (suites named Concurrent).
class ConcurrentSnapshotTask : public SnapshotTiming {};

TEST_F(ConcurrentSnapshotTask, TurnsEveryHalfSecondWhilePhonesAreConnected) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  asio::ip::tcp::socket phoneSide(io);
  phoneSide.connect(acceptor.local_endpoint());
  const auto phone = std::make_shared<Connection>(acceptor.accept());
  phone->socket.non_blocking(true);
  uint64_t tick = 5'000'000;
  fakeDiskSetTick(tick);
  clearFakeEventWaitLimits();
  ASSERT_TRUE(startTask([] { runSnapshotTask(/*periodic=*/true); }));
  const auto waitsBegun = [](std::size_t n) {
    return eventually([n] { return fakeEventWaitsNow() == 1 && fakeEventWaitLimits().size() == n; });
  };
  ASSERT_TRUE(waitsBegun(1));
  std::string received;
  const auto lines = [&] {
    std::array<char, 65536> buf;
    asio::error_code ec;
    while (phoneSide.available(ec) > 0) received.append(buf.data(), phoneSide.read_some(asio::buffer(buf), ec));
    return std::count(received.begin(), received.end(), '\n');
  };
  {
    std::lock_guard lock(clientsMu);
    clients.insert(phone);
  }
  greetWhenReady(phone);
  ASSERT_TRUE(eventually([&] { return lines() == 1; })) << "the greeting";
  ASSERT_TRUE(waitsBegun(2));
  fakeDiskSetTick(tick += 500);
  ASSERT_TRUE(eventually([&] { return lines() == 2; })) << "the first turn";
  ASSERT_TRUE(waitsBegun(3));
  fakeDiskSetTick(tick += 500);
  ASSERT_TRUE(eventually([&] { return lines() == 3; })) << "the second turn";
  ASSERT_TRUE(waitsBegun(4));
  {
    std::lock_guard lock(clientsMu);
    clients.clear();
  }
  fakeDiskSetTick(tick += 500);
  ASSERT_TRUE(waitsBegun(5));
  EXPECT_THAT(fakeEventWaitLimits(), ::testing::ElementsAre(INFINITE, 500, 500, 500, INFINITE));
  EXPECT_EQ(lines(), 3) << "no turn without phones";
  EXPECT_TRUE(received.starts_with("{\"type\":")) << received.substr(0, 40);
}

}  // namespace
