// The coalesced script queue over the sleep seam and the fake process layer: each state of the
// worker (parked, sending, pausing, taking), the newest script winning, the 35 ms pause, and enqueues from many tasks at once.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "photoshop/ps_scripts.h"
#include "powershell/powershell_host.h"
#include "photoshop/script_queue.h"
#include "ps_fixture.h"
#include "ps_texts.h"

namespace {

using PsQueue = PsBridge;
using ConcurrentPsQueue = PsBridge;  // also run under ThreadSanitizer

// The scripts that reached the host, unwrapped by the test's own reading: each line is the
// Base64 of a wrapper that carries the Base64 of a script between FromBase64String(" and ").
std::vector<std::string> sentScripts() {
  std::vector<std::string> out;
  const auto children = fakeChildren();
  if (children.empty()) return out;
  static const std::string open = "FromBase64String(\"", close = "\")";
  for (const std::string& wrapper : scriptsReceived(children[0].stdinReceived)) {
    const std::size_t from = wrapper.find(open);
    const std::size_t to = from == std::string::npos ? from : wrapper.find(close, from + open.size());
    out.push_back(to == std::string::npos
                      ? "?"
                      : decodeBase64InTest(wrapper.substr(from + open.size(), to - from - open.size())));
  }
  return out;
}

TEST_F(PsQueue, SingleScriptIsSentAtOnceThenTheWorkerParks) {
  enqueueCoalescedPhotoshopJSX("app.beep();");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(scriptsReceived(fakeChildren()[0].stdinReceived),
            std::vector<std::string>{psText::wrapper("YXBwLmJlZXAoKTs=")});
  std::lock_guard lock(fakeSleep.mu);
  EXPECT_EQ(fakeSleep.sleeps, std::vector<DWORD>{35}) << "one pause, then nothing pending: Idle";
  EXPECT_TRUE(psScriptLane.pending.empty());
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
  setFakeSleepHook([&](DWORD) {
    std::lock_guard lock(psScriptLane.mu);
    seenInPause.emplace_back(psScriptLane.busy, psScriptLane.pending);
  });
  enqueueCoalescedPhotoshopJSX("s1");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(sentScripts(), (std::vector<std::string>{"s1", "s4"}));
  const std::vector<std::pair<bool, std::string>> expected = {{true, "s4"}, {true, ""}};
  EXPECT_EQ(seenInPause, expected);
  EXPECT_EQ(fakeChildCount(), 1u);
}

TEST_F(PsQueue, ScriptArrivingDuringThePauseIsSentWhenItEnds) {
  std::atomic<int> pauses{0};
  setFakeSleepHook([&](DWORD) {
    if (pauses++ == 0) enqueueCoalescedPhotoshopJSX("during pause");
  });
  enqueueCoalescedPhotoshopJSX("first");
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(sentScripts(), (std::vector<std::string>{"first", "during pause"}));
  std::lock_guard lock(fakeSleep.mu);
  EXPECT_EQ(fakeSleep.sleeps, (std::vector<DWORD>{35, 35}));
}

TEST_F(PsQueue, EveryEnqueueStampsTheLastPhotoshopAction) {
  // The worker is held inside its first write, so the next two scripts wait in the queue.
  std::mutex gateMu;
  std::condition_variable gate;
  bool writing = false, release = false;
  fakeProcesses.beforeWrite = [&](std::size_t) {
    std::unique_lock lock(gateMu);
    if (release) return;
    writing = true;
    gate.notify_all();
    gate.wait_for(lock, testDeadline, [&] { return release; });
  };
  const auto takeStamp = [] {
    std::lock_guard lock(contextMu);
    return std::exchange(lastPsUserActionMs, 0);
  };
  const int64_t before = unixMs();
  enqueueCoalescedPhotoshopJSX("held");
  EXPECT_GE(takeStamp(), before);
  {
    std::unique_lock lock(gateMu);
    ASSERT_TRUE(gate.wait_for(lock, testDeadline, [&] { return writing; }));
  }
  // The first of these is replaced before it is sent: the stamp is still taken for each.
  enqueueCoalescedPhotoshopJSX("replaced");
  EXPECT_GE(takeStamp(), before);
  enqueueCoalescedPhotoshopJSX("newest");
  EXPECT_GE(takeStamp(), before);
  {
    std::lock_guard lock(gateMu);
    release = true;
  }
  gate.notify_all();
  ASSERT_TRUE(eventually(queueIdle));
  EXPECT_EQ(sentScripts(), (std::vector<std::string>{"held", "newest"}));
}

// Between bursts the worker is parked, not ended: a later burst is taken by the same task and
// the queue keeps its order and its pauses.
TEST_F(PsQueue, AParkedWorkerIsWokenByTheNextScript) {
  for (const char* s : {"one", "two", "three"}) {
    enqueueCoalescedPhotoshopJSX(s);
    ASSERT_TRUE(eventually(queueIdle));
  }
  EXPECT_EQ(sentScripts(), (std::vector<std::string>{"one", "two", "three"}));
  std::lock_guard lock(fakeSleep.mu);
  EXPECT_EQ(fakeSleep.sleeps, (std::vector<DWORD>{35, 35, 35}));
}

TEST_F(PsQueue, WithoutPowerShellScriptsAreDroppedAndTheWorkerStillParks) {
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
  TestTasks tasks;
  for (int t = 0; t < 4; ++t)
    startTestTask(tasks, [t] {
      for (int i = 0; i < 100; ++i) enqueueCoalescedPhotoshopJSX("t" + std::to_string(t) + "i" + std::to_string(i));
    });
  finishTestTasks(tasks);
  enqueueCoalescedPhotoshopJSX("last");
  all.push_back("last");
  ASSERT_TRUE(eventually(queueIdle));
  const auto sent = sentScripts();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "last");
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size());
  for (const auto& script : sent) EXPECT_NE(std::find(all.begin(), all.end(), script), all.end()) << script;
  EXPECT_EQ(overlap.load(), 0);
}

}  // namespace
