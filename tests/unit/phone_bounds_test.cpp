// The bounds a phone meets when it stops reading: which connection is the idle one at the
// connection bound, and how much may wait in a phone's send queue.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <memory>
#include <string>

#include "core/state.h"
#include "fake/fake_disk.h"
#include "service/connection.h"
#include "service/connection_bounds.h"
#include "service/send_queue.h"

namespace {

// At the connection bound a phone that has left lines untaken for 10 s is not reading and may go;
// one that took everything, or whose backlog is younger, stays. On the fake tick.
TEST(ConnectionBound, APhoneWithLinesUntakenForTenSecondsIsTheIdleOneThatGoes) {
  initSharedState();
  asio::io_context io;
  const auto phoneAt = [&](const char* address, bool backlog, uint64_t takenAt) {
    auto c = std::make_shared<Connection>(asio::ip::tcp::socket(io));
    c->peer = asio::ip::make_address(address);
    if (backlog) c->queue.push_back(std::make_shared<const std::string>("line\n"));
    c->lastTaken = takenAt;
    return c;
  };
  const uint64_t now = 7'000'000;
  const struct {
    uint64_t idleFor;  // ms since the phone last took all it was sent
    bool backlog;      // lines wait for it
    bool goes;
  } cases[] = {{9'999, true, false}, {10'000, true, true}, {60'000, true, true}, {60'000, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.idleFor << " ms, backlog " << c.backlog);
    fakeDiskSetTick(now);
    const auto reading = phoneAt("192.168.1.10", true, now);
    const auto other = phoneAt("192.168.1.11", c.backlog, now - c.idleFor);
    std::lock_guard lock(clientsMu);
    clients = {reading, other};
    EXPECT_EQ(connectionToDrop(/*idleToo=*/true), c.goes ? other : nullptr);
    clients.clear();
  }
}

// A phone that stops reading may have 2 MiB of lines waiting for it; a line that would take its
// backlog past that drops it.
TEST(SendQueueBound, TwoMebibytesWaitAndOneByteMoreDropsThePhone) {
  initSharedState();
  asio::io_context io;  // never run: what is queued stays queued
  for (const std::size_t total : {std::size_t{2 * 1024 * 1024}, std::size_t{2 * 1024 * 1024 + 1}}) {
    SCOPED_TRACE(total);
    auto phone = std::make_shared<Connection>(asio::ip::tcp::socket(io));  // no socket: nothing is taken
    phone->greeted = true;
    {
      std::lock_guard lock(clientsMu);
      clients = {phone};
    }
    broadcastLine(std::make_shared<const std::string>(std::string(total - 10, 'x')));
    broadcastLine(std::make_shared<const std::string>(std::string(10, 'y')));
    EXPECT_EQ(getClientCount(), total <= 2 * 1024 * 1024 ? 1 : 0);
    EXPECT_EQ(connectionClosed(*phone), total > 2 * 1024 * 1024);
    std::lock_guard lock(clientsMu);
    clients.clear();
  }
}

}  // namespace
