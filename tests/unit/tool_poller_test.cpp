// The Photoshop tool poller over the scripted desktop and the fake process layer: when a turn
// asks Photoshop, the exact query, and how its output sets the Photoshop page.
#include <asio.hpp>
#include <gmock/gmock.h>
#include <numeric>

#include "core/clocks.h"
#include "fake/fake_input.h"
#include "photoshop/tool_poller.h"
#include "ps_fixture.h"
#include "service/connection.h"
#include "win/cursor.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(PsToolMode, OutputIsTrimmedLoweredAndTextWinsOverShape) {
  const struct {
    const char* output;
    const char* mode;  // null: nothing changes
  } cases[] = {
      {"  typeCreateOrEditTool \r\n", "photoshop_text"},
      {"TYPETOOL", "photoshop_text"},
      {"txbxTool", "photoshop_text"},
      {"verticalTextTool", "photoshop_text"},
      {"textAndPenTool", "photoshop_text"},  // both kinds: text first
      {"RectangleTool", "photoshop_shape"},
      {"ellipseTool", "photoshop_shape"},
      {"polygonTool", "photoshop_shape"},
      {"customShapeTool", "photoshop_shape"},
      {"lineTool", "photoshop_shape"},
      {"penTool", "photoshop_shape"},
      {"paintbrushTool", "photoshop"},
      {"moveTool\n", "photoshop"},
      {"", nullptr},
      {" \r\n\t", nullptr},
  };
  for (const auto& c : cases) {
    const auto mode = psSubModeForTool(c.output);
    if (c.mode) EXPECT_EQ(mode, std::optional<std::string>(c.mode)) << c.output;
    else EXPECT_EQ(mode, std::nullopt) << c.output;
  }
}

TEST(PsToolMode, PhotoshopIsKnownByExecutableOrClassInAnyCase) {
  EXPECT_TRUE(isPhotoshopWindow({"poster.psd", "photoshop.exe", "SomeClass"}));
  EXPECT_TRUE(isPhotoshopWindow({"", "other.exe", "photoshop"}));
  EXPECT_TRUE(isPhotoshopWindow({"", "", "PhotoShop"}));
  EXPECT_FALSE(isPhotoshopWindow({"Photoshop tutorial - Google Chrome", "chrome.exe", "Chrome_WidgetWin_1"}));
  EXPECT_FALSE(isPhotoshopWindow({"", "", ""}));
}

class PsPollerTurn : public PsBridge {
 protected:
  void connectPhone() {
    std::lock_guard lock(clientsMu);
    clients.insert(std::make_shared<Connection>(asio::ip::tcp::socket(io)));
  }
  void photoshopInFront() {
    fakeWindows.foreground = addFakeWindow("poster.psd @ 50%", "Photoshop", "C:\\Adobe\\Photoshop.exe");
  }
  // The clock is held, so the age is exact however slowly the test runs.
  void lastActionAgo(int64_t ms) {
    holdFakeClock(now);
    std::lock_guard lock(contextMu);
    lastPsUserActionMs = now - ms;
  }
  static constexpr int64_t now = 1'700'000'000'000;
  std::string subMode() {
    std::lock_guard lock(contextMu);
    return curPsSubMode;
  }
  asio::io_context io;
};

TEST_F(PsPollerTurn, QueryRunsHiddenAndItsToolSetsTheSubMode) {
  connectPhone();
  photoshopInFront();
  fakeProcesses.scripts.push_back({"  RectangleTool\r\n", 0, true});
  EXPECT_TRUE(photoshopToolPollTurn());
  EXPECT_EQ(subMode(), "photoshop_shape");

  const auto children = fakeChildren();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].commandLine,
            standInPath() + " -NoProfile -NonInteractive -WindowStyle Hidden -Command \"" +
                "try { $app = [Runtime.InteropServices.Marshal]::GetActiveObject(\\\"Photoshop.Application\\\"); "
                "Write-Output $app.CurrentTool } catch {}\"");
  EXPECT_TRUE(children[0].stdoutIsPipe);
  EXPECT_TRUE(children[0].stdinIsNul);
  EXPECT_EQ(children[0].showWindow, SW_HIDE);
  EXPECT_TRUE(children[0].creationFlags & CREATE_NO_WINDOW);

  fakeProcesses.scripts.push_back({"typeCreateOrEditTool", 0, true});
  EXPECT_TRUE(photoshopToolPollTurn());
  EXPECT_EQ(subMode(), "photoshop_text");
}

TEST_F(PsPollerTurn, FailedOrEmptyQueriesChangeNothing) {
  connectPhone();
  photoshopInFront();
  {
    std::lock_guard lock(contextMu);
    curPsSubMode = "photoshop_text";
  }
  fakeProcesses.scripts = {{"RectangleTool", 1, true}, {"", 0, true}, {" \r\n", 0, true}};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(photoshopToolPollTurn());
  EXPECT_EQ(subMode(), "photoshop_text");
  std::filesystem::remove(dir / "bin" / "powershell.exe");
  EXPECT_TRUE(photoshopToolPollTurn());
  EXPECT_EQ(subMode(), "photoshop_text");
  EXPECT_EQ(fakeStartAttempts(), 3);
}

// The query's output is collected while it runs: output of many pipefuls ends the query by
// itself, and only its first 64 KiB count (the text tool named after them is never seen).
TEST_F(PsPollerTurn, OutputBeyond64KiBIsReadToTheEndAndDropped) {
  connectPhone();
  photoshopInFront();
  // Each first 64 KiB ends where one byte less or one more would name another tool.
  const struct {
    std::string first64KiB, beyond;
  } cases[] = {
      {std::string(64 * 1024 - 9, ' ') + "Rectangle", "TypeTool"},  // "Rectangl" would be no shape
      {std::string(64 * 1024 - 12, ' ') + "RectangleTyp", "eTool"},  // "RectangleType" would be text
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(cases[i].first64KiB.size(), 65536u);
    fakeProcesses.scripts.push_back({cases[i].first64KiB + cases[i].beyond + std::string(50 * fakePipeBytes, ' '), 0,
                                     true});
    EXPECT_TRUE(photoshopToolPollTurn());
    EXPECT_EQ(subMode(), "photoshop_shape");
    const FakeChild query = fakeChildren().at(i);
    EXPECT_TRUE(query.exited);
    EXPECT_FALSE(query.terminated) << "it ended by itself once its output was read";
  }
}

// The turn waits for a query that answers late; one that has not ended after 10 s (Photoshop held
// by a dialog) is ended and changes nothing. Waits are pauses of the fake's clock.
TEST_F(PsPollerTurn, SlowQueryIsAwaitedAndOneThatHangsIsEndedAfterTenSeconds) {
  connectPhone();
  photoshopInFront();
  const struct {
    const char* what;
    int endsAtCheck;  // 0: never ends by itself
    const char* mode;
  } cases[] = {{"answers at the third check", 3, "photoshop_shape"}, {"hangs", 0, "photoshop"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    resetFakeSleep();
    {
      std::lock_guard lock(contextMu);
      curPsSubMode = "photoshop";
    }
    int checks = 0;
    setFakeSleepHook([&](DWORD) {
      if (++checks == c.endsAtCheck) fakeEndChild(i, 0);
    });
    fakeProcesses.scripts.push_back({"ellipseTool", 0, false});  // prints, then keeps running
    bool ran = false;
    TestTasks turn;  // a turn that never returned would end the test program at the deadline
    startTestTask(turn, [&] {
      win::joinDisplay();  // as the poller's task does
      ran = photoshopToolPollTurn();
    });
    finishTestTasks(turn);
    EXPECT_TRUE(ran);
    EXPECT_EQ(subMode(), c.mode);
    const FakeChild query = fakeChildren().at(i);
    EXPECT_TRUE(query.exited);
    EXPECT_EQ(query.terminated, c.endsAtCheck == 0);
    std::lock_guard lock(fakeSleep.mu);
    const DWORD waited = std::accumulate(fakeSleep.sleeps.begin(), fakeSleep.sleeps.end(), DWORD{0});
    EXPECT_EQ(waited, c.endsAtCheck ? 150u : 10'000u);
  }
}

// The poller's own task takes the display turn before its first question about the window in
// front (the fake refuses those questions off the turn): its first turn sees Photoshop and asks.
TEST_F(PsPollerTurn, ThePollTaskJoinsTheDisplayBeforeItAsksAboutWindows) {
  connectPhone();
  photoshopInFront();
  fakeProcesses.scripts.push_back({"RectangleTool", 0, true});
  clearFakeInputEvents();
  struct PollerStopped {};
  std::vector<DWORD> pauses;  // the poll pauses, told from the query's 50 ms looks by their length
  setFakeSleepHook([&](DWORD ms) {
    // The poller runs for ever: its second poll pause ends the test's task, after one turn.
    if (ms < 1000) return;
    pauses.push_back(ms);
    if (pauses.size() == 2) throw PollerStopped{};
  });
  TestTasks poller;
  startTestTask(poller, [] {
    try {
      runPhotoshopToolPoller();
    } catch (const PollerStopped&) {
    }
  });
  finishTestTasks(poller);
  EXPECT_THAT(pauses, ::testing::ElementsAre(1200u, 1200u)) << "a turn every 1.2 s, the first after a pause";
  EXPECT_EQ(subMode(), "photoshop_shape");
  EXPECT_EQ(fakeStartAttempts(), 1);
  EXPECT_THAT(fakeInputEvents(), Not(Contains(HasSubstr("did not join the display"))));
}

// Each gate alone keeps the query from running.
TEST_F(PsPollerTurn, NoQueryWithoutPhoneWhilePausedElsewhereOrRightAfterAnAction) {
  fakeProcesses.scripts.push_back({"RectangleTool", 0, true});
  photoshopInFront();
  EXPECT_FALSE(photoshopToolPollTurn()) << "no phone";

  connectPhone();
  servicePaused = true;
  EXPECT_FALSE(photoshopToolPollTurn()) << "paused";
  servicePaused = false;

  fakeWindows.foreground = addFakeWindow("Notes", "Notepad", "C:\\Windows\\notepad.exe");
  EXPECT_FALSE(photoshopToolPollTurn()) << "another application in front";
  fakeWindows.foreground = addFakeWindow("", "photoshop", "C:\\Other\\ps-beta.exe");

  for (int64_t ago : {0, 1000, 1799}) {
    lastActionAgo(ago);
    EXPECT_FALSE(photoshopToolPollTurn()) << ago << " ms after a Photoshop action";
  }
  EXPECT_EQ(fakeStartAttempts(), 0);
  EXPECT_EQ(subMode(), "photoshop");

  lastActionAgo(1800);
  EXPECT_TRUE(photoshopToolPollTurn()) << "1.8 s after";
  EXPECT_EQ(subMode(), "photoshop_shape");
}

}  // namespace
