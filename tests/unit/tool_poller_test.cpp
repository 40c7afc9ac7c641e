// The Photoshop tool poller over the scripted desktop and the fake process layer: when a turn
// asks Photoshop, the exact query, and how its output sets the Photoshop page.
#include <asio.hpp>

#include "photoshop/tool_poller.h"
#include "ps_fixture.h"
#include "service/connection_server.h"

namespace {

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

TEST_F(PsPollerTurn, QueryWaitsForAToolThatIsSlowToAnswer) {
  connectPhone();
  photoshopInFront();
  fakeProcesses.scripts.push_back({"ellipseTool", 0, false});  // prints, then keeps running
  std::thread ender([] {
    ASSERT_TRUE(eventually([] { return fakeChildCount() == 1; }));
    fakeEndChild(0, 0);
  });
  EXPECT_TRUE(photoshopToolPollTurn());
  ender.join();
  EXPECT_EQ(subMode(), "photoshop_shape");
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
