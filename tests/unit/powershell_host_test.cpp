// The persistent PowerShell host over the fake process layer: lazy start with the exact
// command line, reuse, restart after the host has gone, failure without leftovers, the exit
// waiter that leaves a newer host alone, and where powershell.exe is looked for.
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/command_line.h"
#include "fake/fake_input.h"
#include "photoshop/ps_scripts.h"
#include "powershell/powershell_host.h"
#include "powershell/powershell_process.h"
#include "ps_fixture.h"
#include "service/command_workers.h"

namespace {

// What the network task does once a worker has run a batch is not under test here.
void commandsDoneIgnored(const std::shared_ptr<Connection>&, bool) {}

using PsHost = PsBridge;
using ConcurrentPsHost = PsBridge;  // also run under ThreadSanitizer

const std::string readLoop =
    "while ($b64 = [Console]::In.ReadLine()) { if ($b64) { try { $cmd = "
    "[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String($b64)); Invoke-Expression $cmd } "
    "catch {} } }";

TEST_F(PsHost, FirstScriptStartsOneHiddenHostLaterScriptsReuseIt) {
  EXPECT_EQ(fakeChildCount(), 0u) << "nothing starts before the first script";
  ASSERT_TRUE(writeToPersistentPowerShell("first"));
  ASSERT_TRUE(writeToPersistentPowerShell("second"));
  ASSERT_TRUE(writeToPersistentPowerShell("third"));

  const auto children = fakeChildren();
  ASSERT_EQ(children.size(), 1u);
  const FakeChild& host = children[0];
  EXPECT_EQ(host.application, standInPath());
  // The read loop is one argument: quoted whole, as the Windows rules split it.
  EXPECT_EQ(host.commandLine, standInPath() + " -NoProfile -STA -WindowStyle Hidden -Command \"" + readLoop + "\"");
  EXPECT_TRUE(host.creationFlags & CREATE_NO_WINDOW);
  EXPECT_EQ(host.startupFlags, STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW);
  EXPECT_EQ(host.showWindow, SW_HIDE);
  EXPECT_TRUE(host.stdinIsPipe);
  EXPECT_TRUE(host.stdoutIsNul);
  EXPECT_TRUE(host.stderrIsNul);
  EXPECT_EQ(host.stdinReceived, "Zmlyc3Q=\r\nc2Vjb25k\r\ndGhpcmQ=\r\n");
}

TEST_F(PsHost, ScriptWithQuotesBreaksAndTurkishLettersTravelsAsOneBase64Line) {
  const std::string script = "Write-Output \"Işık ğüşöç\"\r\n'second line'";
  ASSERT_TRUE(writeToPersistentPowerShell(script));
  EXPECT_EQ(fakeChildren()[0].stdinReceived, "V3JpdGUtT3V0cHV0ICJJxZ/EsWsgxJ/DvMWfw7bDpyINCidzZWNvbmQgbGluZSc=\r\n");
}

TEST_F(PsHost, AfterTheHostEndsTheNextScriptStartsANewOneAndRunsThere) {
  ASSERT_TRUE(writeToPersistentPowerShell("one"));
  fakeEndChild(0);
  ASSERT_TRUE(eventually([] { return !hostStored(); })) << "the waiter forgets the pipe";
  ASSERT_TRUE(writeToPersistentPowerShell("two"));
  const auto children = fakeChildren();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].stdinReceived, "dHdv\r\n");
}

// A line longer than the pipe's buffer goes in several short writes and arrives whole, between
// its neighbours.
TEST_F(PsHost, ScriptLongerThanThePipeArrivesWholeInOrder) {
  const std::string longScript = "Write-Output '" + std::string(3 * fakePipeBytes, 'L') + "'";
  int writes = 0;
  fakeProcesses.beforeWrite = [&](std::size_t) { ++writes; };
  for (const std::string& script : {std::string("before"), longScript, std::string("after")})
    ASSERT_TRUE(writeToPersistentPowerShell(script));
  EXPECT_GT(writes, 3) << "the long line needed more than one write";
  EXPECT_EQ(scriptsReceived(fakeChildren()[0].stdinReceived),
            (std::vector<std::string>{"before", longScript, "after"}));
}

// A host stuck on a dialog stops reading: once its pipe is full the writer waits, and goes on
// when the host reads again; when the host ends instead, the write fails and the next script
// starts a new host.
TEST_F(ConcurrentPsHost, HostThatStopsReadingHoldsTheWriterUntilItReadsAgainOrEnds) {
  const std::string longScript = "Write-Output '" + std::string(3 * fakePipeBytes, 'L') + "'";
  ASSERT_TRUE(writeToPersistentPowerShell("first"));
  for (const bool readsAgain : {true, false}) {
    SCOPED_TRACE(readsAgain ? "reads again" : "ends");
    fakeStopChildReading(0);
    bool written = !readsAgain;
    TestTasks writer;
    startTestTask(writer, [&] { written = writeToPersistentPowerShell(longScript); });
    ASSERT_TRUE(eventually([] { return fakeBlockedWrites() == 1; }));
    EXPECT_EQ(fakeChildStdinWaiting(0), fakePipeBytes);
    if (readsAgain)
      fakeStopChildReading(0, false);
    else
      fakeEndChild(0);
    finishTestTasks(writer);
    EXPECT_EQ(written, readsAgain);
  }
  EXPECT_EQ(scriptsReceived(fakeChildren()[0].stdinReceived), (std::vector<std::string>{"first", longScript}));
  EXPECT_FALSE(hostStored());
  ASSERT_TRUE(writeToPersistentPowerShell("next"));
  ASSERT_EQ(fakeChildCount(), 2u);
  EXPECT_EQ(fakeChildren()[1].stdinReceived, "bmV4dA==\r\n");
}

// Sixteen phones send scripts while the host has stopped reading: the script queue's task and the
// brightness lane wait on the pipe, no command worker does, so a seventeenth phone's key goes out
// at once, and every worker is free again once the host reads.
TEST_F(ConcurrentPsHost, PhonesBehindAStalledHostNeverHoldUpAnotherPhonesKey) {
  ASSERT_TRUE(writeToPersistentPowerShell("first"));
  fakeStopChildReading(0);
  TestTasks filler;  // fills the pipe and then waits in its write, holding the host's input
  startTestTask(filler, [] { writeToPersistentPowerShell("Write-Output '" + std::string(3 * fakePipeBytes, 'L') + "'"); });
  ASSERT_TRUE(eventually([] { return fakeBlockedWrites() == 1; }));
  resetFakeInput();
  asio::io_context io;  // never run: the hand-back to the network task is not under test
  const auto command = [](const char* action, double value, const char* text = nullptr) {
    IncomingCmd c;
    c.Action = action;
    c.Value = value;
    if (text) c.Text = text;
    return c;
  };
  std::vector<std::shared_ptr<Connection>> phones;
  for (int i = 0; i < 16; ++i) {
    std::vector<IncomingCmd> batch = {command("ps.brush_size", i / 16.0), command("sys.brightness", i / 16.0),
                                      command("ps.color", 0, "#12ab4f")};
    phones.push_back(std::make_shared<Connection>(asio::ip::tcp::socket(io)));
    ASSERT_TRUE(handToCommandWorker(phones.back(), batch, commandsDoneIgnored));
  }
  std::vector<IncomingCmd> key = {command("media.next", 0)};
  phones.push_back(std::make_shared<Connection>(asio::ip::tcp::socket(io)));
  ASSERT_TRUE(handToCommandWorker(phones.back(), key, commandsDoneIgnored));
  const bool keyWentOut = eventually([] {
    const auto events = fakeInputEvents();
    return std::count(events.begin(), events.end(), "MediaNext up") == 1;
  });
  const bool workersFree = eventually([] {
    std::lock_guard lock(workersMu);
    return waitingConnections.empty() && idleCommandWorkers == commandWorkers;
  });
  fakeStopChildReading(0, false);
  finishTestTasks(filler);
  EXPECT_TRUE(keyWentOut) << "the key waited behind the stalled host";
  EXPECT_TRUE(workersFree) << "a command worker waits on the host's pipe";
}

TEST_F(PsHost, BrokenPipeLosesThatScriptAndTheNextStartsANewHost) {
  ASSERT_TRUE(writeToPersistentPowerShell("one"));
  fakeCloseChildStdin(0);  // the host stopped reading but has not exited yet
  EXPECT_FALSE(writeToPersistentPowerShell("lost"));
  EXPECT_FALSE(hostStored());
  ASSERT_TRUE(writeToPersistentPowerShell("three"));
  const auto children = fakeChildren();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].stdinReceived, "b25l\r\n");
  EXPECT_EQ(children[1].stdinReceived, "dGhyZWU=\r\n");
}

// The exit waiter of an old host runs only after a newer host was started (its pipe broke
// first). It must leave the newer host's pipe alone, or the next script starts a second
// PowerShell beside the one that runs.
TEST_F(PsHost, LateExitWaiterOfAnOldHostLeavesTheNewerHostAlone) {
  ASSERT_TRUE(writeToPersistentPowerShell("one"));
  fakeCloseChildStdin(0);
  EXPECT_FALSE(writeToPersistentPowerShell("lost"));
  // The old host exits while the new one is being written to, so its waiter can only take the
  // lock once the new host is stored.
  fakeProcesses.beforeWrite = [](std::size_t child) {
    if (child == 1) fakeEndChild(0);
  };
  ASSERT_TRUE(writeToPersistentPowerShell("two"));
  fakeProcesses.beforeWrite = nullptr;
  ASSERT_TRUE(eventually([] { return psHostExitWaiters.load() == 1; })) << "the old waiter has finished";

  EXPECT_TRUE(hostStored());
  ASSERT_TRUE(writeToPersistentPowerShell("three"));
  const auto children = fakeChildren();
  ASSERT_EQ(children.size(), 2u) << "no second PowerShell beside the running one";
  EXPECT_EQ(children[1].stdinReceived, "dHdv\r\ndGhyZWU=\r\n");
}

TEST_F(PsHost, WithoutPowerShellEveryCallFailsCleanlyAndTheNextTriesAgain) {
  std::filesystem::remove(dir / "bin" / "powershell.exe");
  EXPECT_FALSE(writeToPersistentPowerShell("a"));
  EXPECT_FALSE(writeToPersistentPowerShell("b"));
  EXPECT_EQ(fakeStartAttempts(), 0);
  EXPECT_FALSE(hostStored());

  placeStandIn();
  fakeProcesses.startFails = true;  // found, but it cannot be started
  EXPECT_FALSE(writeToPersistentPowerShell("c"));
  EXPECT_FALSE(writeToPersistentPowerShell("d"));
  EXPECT_EQ(fakeStartAttempts(), 2) << "each call tries again";
  EXPECT_FALSE(hostStored());
  EXPECT_EQ(fakeOpenHandles(), 0) << "a failed start leaves nothing open";

  fakeProcesses.startFails = false;
  ASSERT_TRUE(writeToPersistentPowerShell("e"));
  EXPECT_EQ(fakeChildren()[0].stdinReceived, "ZQ==\r\n");

  fakeEndChild(0);
  ASSERT_TRUE(eventually([] { return !hostStored(); }));
  fakeProcesses.pipeFails = true;
  EXPECT_FALSE(writeToPersistentPowerShell("f"));
  EXPECT_FALSE(hostStored());
}

TEST_F(PsHost, EmptyScriptIsRefusedAndStartsNothing) {
  EXPECT_FALSE(writeToPersistentPowerShell(""));
  EXPECT_EQ(fakeStartAttempts(), 0);
}

TEST_F(PsHost, CandidatesComeFromRootedPathEntriesOnly) {
  const std::vector<std::string> expected = {
      "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
      "C:\\Program Files\\PS\\powershell.exe",
      "\\\\server\\share\\powershell.exe",
      "D:/tools\\powershell.exe",
      "/opt/ps/powershell.exe",
  };
  EXPECT_EQ(powerShellCandidates("C:\\Windows\\System32\\WindowsPowerShell\\v1.0;.;bin;;.\\tools;\"C:\\Program "
                                 "Files\\PS\";\\\\server\\share\\;C:relative;D:/tools;/opt/ps/;"),
            expected);
  EXPECT_TRUE(powerShellCandidates("").empty());
}

// A powershell.exe in the current directory is never run, whatever PATH says about it.
TEST_F(PsHost, CurrentDirectoryIsNeverSearched) {
  std::filesystem::remove(dir / "bin" / "powershell.exe");
  std::ofstream(dir / "powershell.exe") << "planted";
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  fakeSystem.environment["PATH"] = ".;;bin;.\\";
  EXPECT_EQ(findPowerShellExe(), "");
  EXPECT_FALSE(writeToPersistentPowerShell("x"));
  std::filesystem::current_path(before);
  EXPECT_EQ(fakeStartAttempts(), 0);
}

// Scripts from several tasks at once reach the pipe as whole lines, and one host serves them.
TEST_F(ConcurrentPsHost, WritersNeverInterleaveLines) {
  TestTasks writers;
  for (int t = 0; t < 4; ++t)
    startTestTask(writers, [t] {
      for (int i = 0; i < 50; ++i) writeToPersistentPowerShell("task " + std::to_string(t) + " script " + std::to_string(i));
    });
  finishTestTasks(writers);
  const auto children = fakeChildren();
  ASSERT_EQ(children.size(), 1u);
  const auto lines = scriptsReceived(children[0].stdinReceived);
  EXPECT_EQ(lines.size(), 200u);
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "task " + std::to_string(t) + " script " + std::to_string(i)),
                1);
}

}  // namespace
