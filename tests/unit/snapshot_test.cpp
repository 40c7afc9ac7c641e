// Snapshot assembly over the scripted desktop: the media clock and where each field comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "core/media_clock.h"
#include "core/state.h"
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

}  // namespace
