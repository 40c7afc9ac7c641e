// The coalescing lane: callers never wait for the consumer, and only the newest text waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/coalescing_lane.h"
#include "test_phone.h"
#include "waiting.h"

namespace {

std::mutex deliveredMu;
std::vector<std::string> delivered;
std::shared_future<void> consumerFreed;

// A consumer stuck on its first text until the test frees it, as a PowerShell host on a dialog.
void stuckConsumer(const std::string& text) {
  {
    std::lock_guard lock(deliveredMu);
    delivered.push_back(text);
    if (delivered.size() > 1) return;
  }
  EXPECT_EQ(consumerFreed.wait_for(testDeadline), std::future_status::ready) << "the test never freed the consumer";
}

std::vector<std::string> deliveredSoFar() {
  std::lock_guard lock(deliveredMu);
  return delivered;
}

TEST(CoalescingLane, OffersNeverWaitForAStuckConsumerAndOnlyTheNewestWaits) {
  auto* lane = new CoalescingLane;  // its task lives on after the test
  std::promise<void> free;
  consumerFreed = free.get_future().share();
  ASSERT_TRUE(offerToLane(*lane, "first", stuckConsumer));
  ASSERT_TRUE(eventually([] { return deliveredSoFar().size() == 1; }));
  // Every offer returns while the consumer is stuck; each replaces the one waiting.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(offerToLane(*lane, "n" + std::to_string(i), stuckConsumer));
  free.set_value();
  ASSERT_TRUE(eventually([] { return deliveredSoFar().size() == 2; }));
  EXPECT_THAT(deliveredSoFar(), ::testing::ElementsAre("first", "n99"));
  // A parked lane wakes for the next text.
  ASSERT_TRUE(offerToLane(*lane, "later", stuckConsumer));
  ASSERT_TRUE(eventually([] { return deliveredSoFar().size() == 3; }));
  EXPECT_EQ(deliveredSoFar().back(), "later");
}

}  // namespace
