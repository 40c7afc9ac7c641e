// The bounds a phone meets when it stops reading: which connection is the idle one at the
// connection bound, and how much may wait in a phone's send queue.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <memory>
#include <string>

#include "core/state.h"
#include "fake/fake_disk.h"
#include "service/connection.h"
#include "service/connection_bounds.h"
#include "service/port_retry.h"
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

// What the service holds for strangers before it turns to dropping: 512 connections, 16 MiB of
// unfinished lines, and 128 connections the system keeps waiting to be accepted. The other tests
// set smaller bounds to reach them; these are the figures a flood meets on a real PC.
TEST(ServiceBounds, TheDefaultsAre512Connections16MebibytesAndAListenQueueOf128) {
  connectionLimit = 1;
  unfinishedBytesLimit = 1;
  initSharedState();
  EXPECT_EQ(connectionLimit.load(), 512u);
  EXPECT_EQ(unfinishedBytesLimit.load(), std::size_t{16 * 1024 * 1024});

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  bool listening = false;
  listenWithRetry(acceptor, {asio::ip::address_v4::loopback(), 0}, std::chrono::milliseconds(5000),
                  [&] { listening = true; });
  ASSERT_TRUE(listening);
  // Linux reports a listening socket's queue bound in tcpi_sacked (tcp_get_info), so the queue
  // asked of listen() is read back without filling it.
  tcp_info info{};
  socklen_t size = sizeof info;
  ASSERT_EQ(getsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size), 0);
  EXPECT_EQ(info.tcpi_sacked, 128u);
  initSharedState();
}

}  // namespace
