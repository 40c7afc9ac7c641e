// The coalesced script queue over the sleep seam and the fake process layer: each state of the
// worker, the newest script winning, the 35 ms pause, and enqueues from many tasks at once.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "photoshop/ps_scripts.h"
#include "photoshop/script_queue.h"
#include "ps_fixture.h"

namespace {

using PsQueue = PsBridge;
using ConcurrentPsQueue = PsBridge;  // also run under ThreadSanitizer

// The scripts that reached the host, unwrapped: each line is the Base64 of a wrapper that
// carries the Base64 of a script.
std::vector<std::string> sentScripts(const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  const auto children = fakeChildren();
  if (children.empty()) return out;
  const std::string& got = children[0].stdinReceived;
  for (std::size_t from = 0; from < got.size();) {
    const std::size_t end = got.find("\r\n", from);
    const std::string line = got.substr(from, end - from);
    from = end + 2;
    std::string match = "?";
    for (const std::string& c : candidates)
      if (line + "\r\n" == powerShellLine(wrapPhotoshopJSX(c))) match = c;
    out.push_back(match);
  }
  return out;
}

TEST_F(PsQueue, SingleScriptIsSentAtOnceThenTheWorkerEnds) {
  enqueueCoalescedPhotoshopJSX("app.beep();");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(fakeChildren()[0].stdinReceived, powerShellLine(wrapPhotoshopJSX("app.beep();")));
  std::lock_guard lock(fakeSleep.mu);
  EXPECT_EQ(fakeSleep.sleeps, std::vector<DWORD>{35}) << "one pause, then nothing pending: Idle";
  EXPECT_TRUE(psPendingJSX.empty());
}

// Idle -> Sending -> Taking -> Sending -> Taking (nothing) -> Idle, with three scripts arriving
// while the first is being written: only the third is sent next.
TEST_F(PsQueue, ScriptsArrivingDuringAWriteCoalesceToTheNewest) {
  std::atomic<int> writes{0};
  std::vector<std::pair<bool, std::string>> seenInPause;  // (worker flag, pending) at each pause
  fakeProcesses.beforeWrite = [&](std::size_t) {
    if (writes++ == 0)
      for (const char* s : {"s2", "s3", "s4"}) enqueueCoalescedPhotoshopJSX(s);
  };
  fakeSleep.onSleep = [&](DWORD) {
    std::lock_guard lock(psCoalesceMu);
    seenInPause.emplace_back(psWorkerRunning, psPendingJSX);
  };
  enqueueCoalescedPhotoshopJSX("s1");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(sentScripts({"s1", "s2", "s3", "s4"}), (std::vector<std::string>{"s1", "s4"}));
  const std::vector<std::pair<bool, std::string>> expected = {{true, "s4"}, {true, ""}};
  EXPECT_EQ(seenInPause, expected);
  EXPECT_EQ(fakeChildCount(), 1u);
}

TEST_F(PsQueue, ScriptArrivingDuringThePauseIsSentWhenItEnds) {
  std::atomic<int> pauses{0};
  fakeSleep.onSleep = [&](DWORD) {
    if (pauses++ == 0) enqueueCoalescedPhotoshopJSX("during pause");
  };
  enqueueCoalescedPhotoshopJSX("first");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(sentScripts({"first", "during pause"}), (std::vector<std::string>{"first", "during pause"}));
  std::lock_guard lock(fakeSleep.mu);
  EXPECT_EQ(fakeSleep.sleeps, (std::vector<DWORD>{35, 35}));
}

TEST_F(PsQueue, EveryEnqueueStampsTheLastPhotoshopAction) {
  std::vector<int64_t> stamps;
  fakeProcesses.beforeWrite = [&](std::size_t) {
    if (!stamps.empty()) return;
    std::lock_guard lock(contextMu);
    stamps.push_back(lastPsUserActionMs);
    lastPsUserActionMs = 0;
  };
  const int64_t before = unixMs();
  enqueueCoalescedPhotoshopJSX("a");
  ASSERT_TRUE(eventually(queueIdle));
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_GE(stamps[0], before);
  {
    std::lock_guard lock(contextMu);
    lastPsUserActionMs = 0;
  }
  // Two scripts, the first replaced before it is sent: the stamp is still taken for each.
  {
    std::lock_guard lock(psCoalesceMu);
    psWorkerRunning = true;  // hold the worker off: as if one were busy
  }
  enqueueCoalescedPhotoshopJSX("replaced");
  {
    std::lock_guard lock(contextMu);
    EXPECT_GE(lastPsUserActionMs, before);
    lastPsUserActionMs = 0;
  }
  enqueueCoalescedPhotoshopJSX("newest");
  {
    std::lock_guard lock(contextMu);
    EXPECT_GE(lastPsUserActionMs, before);
  }
  std::lock_guard lock(psCoalesceMu);
  EXPECT_EQ(psPendingJSX, "newest");
  psPendingJSX.clear();
  psWorkerRunning = false;
}

TEST_F(PsQueue, WithoutPowerShellScriptsAreDroppedAndTheWorkerStillEnds) {
  std::filesystem::remove(dir / "bin" / "powershell.exe");
  enqueueCoalescedPhotoshopJSX("nowhere to go");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(fakeChildCount(), 0u);
  enqueueCoalescedPhotoshopJSX("");  // callers never send one; it changes nothing
  EXPECT_TRUE(queueIdle());
}

// Many tasks enqueue at once: at most one worker, nothing sent that was not enqueued, each
// script sent at most once, and the last script enqueued is the last one sent.
TEST_F(ConcurrentPsQueue, BurstsFromManyTasksCoalesceAndTheLastArrives) {
  std::vector<std::string> all;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 100; ++i) all.push_back("t" + std::to_string(t) + "i" + std::to_string(i));
  std::atomic<int> inWorker{0}, overlap{0};
  fakeProcesses.beforeWrite = [&](std::size_t) {
    if (inWorker++ > 0) ++overlap;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --inWorker;
  };
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; ++t)
    tasks.emplace_back([t] {
      for (int i = 0; i < 100; ++i) enqueueCoalescedPhotoshopJSX("t" + std::to_string(t) + "i" + std::to_string(i));
    });
  for (auto& t : tasks) t.join();
  enqueueCoalescedPhotoshopJSX("last");
  all.push_back("last");
  ASSERT_TRUE(eventually(queueIdle));
  const auto sent = sentScripts(all);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "last");
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "?"), 0);
  EXPECT_EQ(overlap.load(), 0);
}

}  // namespace
