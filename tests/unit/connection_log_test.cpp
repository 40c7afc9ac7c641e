// What the connection server logs on loopback: each phone's connect and end with the reason its
// connection ended, refusals, pause and resume, and never what a phone typed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/state.h"
#include "fake/fake_desktop.h"
#include "fake/fake_disk.h"
#include "fake/fake_input.h"
#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "loopback_server.h"
#include "service/pause_and_quit.h"
#include "test_phone.h"

namespace {

const std::string localAppData = "C:\\Users\\u\\AppData\\Local";
const std::string logPath = localAppData + "\\Bramblink\\bramblink.log";

std::string logText() {
  flushLog();
  return fakeDiskFile(logPath);
}

bool logHas(const std::string& event) { return logText().find(event) != std::string::npos; }

class ConnectionServerLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startFromNoPhone());
    resetFakeInput();
    resetFakeDisk();
    fakeSystem.environment["LOCALAPPDATA"] = localAppData;
    fakeDiskAddFolder(localAppData);
    startLog();
  }
  void TearDown() override {
    if (isServicePaused()) toggleServicePause();
    ASSERT_TRUE(eventually([] { return getClientCount() == 0; }));
    flushLog();
    initSharedState();
  }
  void connect(TestPhone& p) {
    connectPhone(p, loopbackServerPort());
    ASSERT_TRUE(readLine(p));  // admitted: the first snapshot arrived
  }
};

// However a connection ends, its end is logged once with the reason that ended it; the text the
// phone typed before is nowhere in the log.
TEST_F(ConnectionServerLog, EachEndIsLoggedWithItsReasonAndNoTypedText) {
  struct Case {
    const char* what;
    std::function<void(TestPhone&)> end;
    const char* reason;
  };
  const Case cases[] = {
      {"phone closes", [](TestPhone& p) { p.socket.close(); }, "ended: closed by the phone"},
      {"phone resets",
       [](TestPhone& p) {
         p.socket.set_option(asio::socket_base::linger(true, 0));  // closing sends a reset
         p.socket.close();
       },
       "ended: connection lost"},
      {"line too long", [](TestPhone& p) { sendText(p, std::string(70000, 'x') + "\n"); }, "ended: line too long"},
      {"service paused", [](TestPhone&) { toggleServicePause(); }, "ended: service paused"},
      {"the PC goes to sleep", [](TestPhone&) { closePhonesForSleep(); }, "ended: sleep"},
  };
  for (const Case& c : cases) {
    fakeDiskSetFile(logPath, "");
    {
      TestPhone phone;
      connect(phone);
      ASSERT_TRUE(eventually([] { return logHas("phone 127.0.0.1 connected"); })) << c.what;
      sendText(phone, "{\"action\":\"kbd.type\",\"text\":\"GEHEIM123\"}\n");
      ASSERT_TRUE(eventually([] { return !fakeInputEvents().empty(); })) << c.what;
      c.end(phone);
      EXPECT_TRUE(eventually([&] { return logHas(std::string("phone 127.0.0.1 ") + c.reason); }))
          << c.what << ": " << logText();
    }
    if (isServicePaused()) toggleServicePause();
    ASSERT_TRUE(eventually([] { return getClientCount() == 0; }));
    const std::string text = logText();
    EXPECT_EQ(text.find("GEHEIM"), std::string::npos) << text;
    EXPECT_EQ(text.find("ended", text.find("ended") + 1), std::string::npos) << "one end line: " << text;
    clearFakeInputEvents();
  }
}

TEST_F(ConnectionServerLog, PauseRefusalAndResumeAreLogged) {
  toggleServicePause();
  TestPhone late;
  connectPhone(late, loopbackServerPort());
  EXPECT_TRUE(closedWithoutData(late));
  toggleServicePause();
  EXPECT_TRUE(eventually([] { return logHas("phone 127.0.0.1 refused: service paused"); })) << logText();
  const std::string text = logText();
  const auto paused = text.find("  service paused\r\n"), refused = text.find("refused"),
             resumed = text.find("  service resumed\r\n");
  ASSERT_NE(resumed, std::string::npos) << text;
  EXPECT_LT(paused, refused);
  EXPECT_LT(refused, resumed);
}

}  // namespace
