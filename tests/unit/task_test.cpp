// The quit gate: the quit waits for work under way, with a deadline, and no work starts after it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/task.h"
#include "waiting.h"

using namespace std::chrono_literals;

TEST(QuitGate, TheQuitWaitsForWorkUnderWayAndNothingStartsAfterIt) {
  QuitGate gate;
  std::promise<void> entered, release;
  std::thread worker([&] {
    const WorkBeforeQuit work(gate);
    EXPECT_TRUE(work);
    entered.set_value();
    auto released = release.get_future();
    EXPECT_TRUE(arrives(released)) << "the test never let the work end";
  });
  auto enteredYet = entered.get_future();
  ASSERT_TRUE(arrives(enteredYet)) << "the work never started";
  EXPECT_FALSE(gate.close(1ms)) << "the work is still under way";
  EXPECT_FALSE(WorkBeforeQuit(gate)) << "nothing starts once the gate is closed";
  release.set_value();
  EXPECT_TRUE(gate.close(testDeadline));
  joinWithin(worker, "the work under way");
}
