// The service's log over the fake disk: the line format, what each event writes, rotation at
// 1 MiB, a full queue that drops instead of waiting, a failed write, refused-input bursts, and
// opening the log for the user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "win/net.h"
#include "core/log.h"
#include "shell/control_window.h"
#include "core/state.h"
#include "fake/fake_desktop.h"
#include "fake/fake_disk.h"
#include "fake/fake_input.h"
#include "fake/fake_system.h"
#include "win/registry.h"
#include "waiting.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string localAppData = "C:\\Users\\Çağrı Şahin\\AppData\\Local";
const std::string folder = localAppData + "\\Bramblink";
const std::string logPath = folder + "\\bramblink.log";
const std::string oldLogPath = logPath + ".1";
const std::string stamp = "2026-12-15 19:40:02.123  ";

const asio::ip::address phone = asio::ip::make_address("10.77.0.2");

// The file's lines without the time stamps and CR LF, after writing what is queued.
std::vector<std::string> loggedEvents(const std::string& path = logPath) {
  flushLog();
  std::vector<std::string> out;
  const std::string text = fakeDiskFile(path);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    out.push_back(line.starts_with(stamp) ? line.substr(stamp.size()) : "<no stamp> " + line);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeDisk();
    resetFakeSystem();
    resetFakeDesktop();
    fakeSystem.environment["LOCALAPPDATA"] = localAppData;
    fakeDiskAddFolder(localAppData);
  }
  void TearDown() override {
    flushLog();
    EXPECT_EQ(fakeDiskOpenHandles(), 0);
    EXPECT_THAT(fakeDiskMisuses(), IsEmpty());
    initSharedState();  // logging off again for the other suites
  }
  // The log's folder and the start line, which tests that look at other lines leave out.
  void startQuietly() {
    startLog();
    flushLog();
    fakeDiskSetFile(logPath, "");
  }
};

TEST(LogLine, LocalTimeToTheMillisecondThenTheEventOnOneLine) {
  struct Case {
    SYSTEMTIME time;
    std::string text, line;
  };
  const Case cases[] = {
      {{2026, 12, 2, 15, 19, 40, 2, 123}, "phone 10.77.0.2 connected", "2026-12-15 19:40:02.123  phone 10.77.0.2 connected\r\n"},
      {{2027, 1, 5, 3, 4, 5, 6, 7}, "quit", "2027-01-03 04:05:06.007  quit\r\n"},
      // Whatever a program name or system text holds, the event stays one line.
      {{2027, 1, 5, 3, 4, 5, 6, 7}, "a\r\nb\tc\x7F" "d İ", "2027-01-03 04:05:06.007  a  b c d İ\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(logLine(c.time, c.text), c.line);
}

TEST_F(Log, StartCreatesTheFolderAndNamesVersionProgramAndAddress) {
  fakeDesktop.modulePath = u"C:\\Kullanıcılar\\Çağrı Şahin\\İndirilenler\\Bramblink Çalışma 1.0\\bramblink.exe";
  EXPECT_FALSE(fakeDiskHasFolder(folder));
  startLog();
  EXPECT_THAT(loggedEvents(), ElementsAre("start: Bramblink " BRAMBLINK_VERSION
                                          ", program C:\\Kullanıcılar\\Çağrı Şahin\\İndirilenler\\Bramblink "
                                          "Çalışma 1.0\\bramblink.exe, address " + getLocalIP()));
  EXPECT_TRUE(fakeDiskHasFolder(folder));
  EXPECT_EQ(utf8FromUtf16(logFilePath().c_str(), logFilePath().size()), logPath);
}

TEST_F(Log, EveryEventWritesItsLineInOrder) {
  startQuietly();
  fakeDiskSetErrorText(10048, "Only one usage of each socket address is normally permitted.\r\n");
  logServerStart(ServerPart::listener, 8765, 0);
  logServerStart(ServerPart::discovery, 8766, 10048);
  logServerStart(ServerPart::beacon, 8766, 10051);  // no text known for it
  logPhoneConnected(phone);
  logPhoneRefused(phone, PhoneRefusal::paused);
  logPhoneRefused(phone, PhoneRefusal::tooManyFromPeer);
  for (PhoneEnd why : {PhoneEnd::closedByPhone, PhoneEnd::connectionLost, PhoneEnd::writeFailed, PhoneEnd::paused,
                       PhoneEnd::tooFarBehind, PhoneEnd::lineTooLong, PhoneEnd::noWorker})
    logPhoneEnded(phone, why);
  logPowerShellStarted(true);
  logPowerShellEnded(0);
  logServicePaused(true);
  logServicePaused(false);
  logQuit();
  logPhoneConnected(phone);  // a task still running while the process ends
  EXPECT_THAT(loggedEvents(),
              ElementsAre("listening for phones on TCP port 8765",
                          "cannot answer discovery on UDP port 8766: error 10048 (Only one usage of each socket "
                          "address is normally permitted.)",
                          "beacon cannot be sent on UDP port 8766: error 10051", "phone 10.77.0.2 connected",
                          "phone 10.77.0.2 refused: service paused",
                          "phone 10.77.0.2 refused: too many connections from its address",
                          "phone 10.77.0.2 ended: closed by the phone", "phone 10.77.0.2 ended: connection lost",
                          "phone 10.77.0.2 ended: write failed", "phone 10.77.0.2 ended: service paused",
                          "phone 10.77.0.2 ended: too far behind", "phone 10.77.0.2 ended: line too long",
                          "phone 10.77.0.2 ended: no task to run its commands", "PowerShell host started",
                          "PowerShell host ended with exit code 0", "service paused", "service resumed", "quit"));
}

// A name from outside (a window's program) is cut to its first 1000 bytes, never inside a
// character.
TEST_F(Log, ANameFromOutsideIsCutToAThousandBytes) {
  startQuietly();
  const std::string uUmlaut = "\xC3\xBC";
  const struct {
    std::string name, logged;
  } cases[] = {
      {std::string(1000, 'a'), std::string(1000, 'a')},
      {std::string(1001, 'a'), std::string(1000, 'a')},
      {std::string(999, 'a') + uUmlaut, std::string(999, 'a')},  // the second byte of the ü would be the 1001st
      {std::string(998, 'a') + uUmlaut + "b", std::string(998, 'a') + uUmlaut},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    logActivation(c.name, "in front");
    expected.push_back("activation of " + c.logged + ": in front");
  }
  EXPECT_THAT(loggedEvents(), ::testing::ElementsAreArray(expected));
}

TEST_F(Log, RepeatedOutcomesOfTheBeaconAndOfPowerShellStartsWriteOnce) {
  startQuietly();
  for (int result : {0, 0, 10051, 10051, 10051, 0, 0}) logServerStart(ServerPart::beacon, 8766, result);
  for (bool started : {false, false, false, true, false}) logPowerShellStarted(started);
  EXPECT_THAT(loggedEvents(),
              ElementsAre("beacon sent on UDP port 8766", "beacon cannot be sent on UDP port 8766: error 10051",
                          "beacon sent on UDP port 8766", "PowerShell host cannot start", "PowerShell host started",
                          "PowerShell host cannot start"));
}

TEST_F(Log, WithoutLocalAppDataNothingIsWrittenAnywhere) {
  fakeSystem.environment.erase("LOCALAPPDATA");
  startLog();
  logPhoneConnected(phone);
  logQuit();
  flushLog();
  EXPECT_TRUE(logFilePath().empty());
  EXPECT_FALSE(fakeDiskHasFolder(folder));
  EXPECT_FALSE(openLogFile());
}

// The file never passes 1 MiB: a line that would take it past moves it to bramblink.log.1 (an
// older one is replaced) and starts a new file; a line that just fits is appended.
TEST_F(Log, RotatesToTheOldFileBeforePassingOneMebibyte) {
  startQuietly();
  const std::string line = logLine(SYSTEMTIME{2026, 12, 2, 15, 19, 40, 2, 123}, "service paused");
  struct Case {
    int64_t before;  // bytes in the file before the line
    bool rotates;
  };
  const int64_t mebibyte = 1024 * 1024;  // the file is rotated once a batch would take it past this
  for (const Case c : {Case{mebibyte - static_cast<int64_t>(line.size()), false},
                       Case{mebibyte - static_cast<int64_t>(line.size()) + 1, true}}) {
    const std::string filler(static_cast<std::size_t>(c.before), 'f');
    fakeDiskSetFile(logPath, filler);
    fakeDiskSetFile(oldLogPath, "older");
    logServicePaused(true);
    flushLog();
    EXPECT_EQ(fakeDiskFile(logPath), c.rotates ? line : filler + line) << c.before;
    EXPECT_EQ(fakeDiskFile(oldLogPath), c.rotates ? filler : "older") << c.before;
  }
}

// A viewer that holds the file open without delete sharing stops the rotation: the lines are
// appended rather than lost, and the next batch tries again.
TEST_F(Log, AFileThatCannotBeMovedKeepsTakingLines) {
  startQuietly();
  fakeDiskSetFile(logPath, std::string(logRotateBytes, 'f'));
  const auto path = utf16FromUtf8(logPath);
  HANDLE viewer = win::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  const std::size_t bigger = logRotateBytes + 2 * (stamp.size() + std::string("service paused\r\n").size());
  logServicePaused(true);
  logServicePaused(true);
  flushLog();
  EXPECT_EQ(fakeDiskFile(logPath).size(), bigger);
  EXPECT_FALSE(fakeDiskHasFile(oldLogPath));
  win::CloseHandle(viewer);
  logServicePaused(false);
  EXPECT_THAT(loggedEvents(), ElementsAre("service resumed"));
  EXPECT_EQ(fakeDiskFile(oldLogPath).size(), bigger);
}

TEST_F(Log, AFailedWriteDropsItsLinesAndTheNextOnesAreWritten) {
  startQuietly();
  fakeDiskSetWritesFail(true);
  logServicePaused(true);
  flushLog();
  fakeDiskSetWritesFail(false);
  logServicePaused(false);
  EXPECT_THAT(loggedEvents(), ElementsAre("service resumed"));
}

// Tasks meet here, so the ThreadSanitizer build runs it too (it runs the suites named Concurrent).
class ConcurrentLog : public Log {};

// While the writer task is held in the middle of a write, every further call returns at once: the
// queue takes 512 lines and drops the rest, and the writer then says how many it lost.
TEST_F(ConcurrentLog, AFullQueueDropsLinesInsteadOfWaiting) {
  startQuietly();
  std::mutex mu;
  std::condition_variable cv;
  bool writerHeld = false, release = false;
  fakeDiskSetOpenHook([&] {
    std::unique_lock lock(mu);
    writerHeld = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(lock, testDeadline, [&] { return release; })) << "the test never let the writer go";
  });
  const auto letGo = [&] {
    fakeDiskSetOpenHook(nullptr);
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  };
  logServicePaused(true);  // the writer task takes this line and is held opening the file
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return writerHeld; })) << "no writer task";
  }
  auto filling = std::async(std::launch::async, [] {
    for (std::size_t i = 0; i < 512 + 7; ++i) logPhoneConnected(phone);
  });
  const bool returned = filling.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  letGo();
  ASSERT_TRUE(returned) << "logging waited for the writer";
  std::vector<std::string> expected = {"service paused"};
  expected.insert(expected.end(), 512, "phone 10.77.0.2 connected");
  expected.push_back("log: 7 lines dropped, the queue was full");
  EXPECT_EQ(loggedEvents(), expected);
}

TEST_F(Log, RefusedInputWritesOneLinePerBurst) {
  startQuietly();
  // Refusals less than 2 s after the previous one continue its burst, however long it lasts.
  for (uint64_t tick : {1000, 2500, 4400, 6399}) {
    fakeDiskSetTick(tick);
    logRefusedInput("notepad.exe");
  }
  fakeDiskSetTick(8399);
  logRefusedInput("Photoshop.exe\r\n");
  EXPECT_THAT(loggedEvents(), ElementsAre("input refused while notepad.exe is in front",
                                          "input refused while Photoshop.exe   is in front"));
}

TEST_F(Log, OpeningTheLogHandsTheWrittenFileToTheShell) {
  resetFakeInput();
  startLog();
  logQuit();
  EXPECT_TRUE(openLogFile());
  EXPECT_THAT(fakeInput.shellFiles, ElementsAre(logPath));
  EXPECT_EQ(loggedEvents().back(), "quit");
}

}  // namespace
