// The test phone's own deadlines: against a server that accepts and then neither sends, reads nor
// closes, every helper gives "nothing" once its limit has passed instead of waiting for ever.
#include <gtest/gtest.h>

#include <functional>

#include "test_phone.h"

namespace {

TEST(TestPhoneDeadlines, HelpersGiveNothingFromASilentServerOnceTheirLimitPasses) {
  asio::io_context io;
  const auto loopback = asio::ip::make_address_v4("127.0.0.1");
  asio::ip::tcp::acceptor silent(io, {loopback, 0});
  TestPhone phone;
  connectPhone(phone, silent.local_endpoint().port());
  asio::ip::tcp::socket held = silent.accept();  // never written to, read from or closed
  asio::ip::udp::socket quiet(io, {loopback, 0});

  constexpr auto limit = 100ms;
  // More than the loopback socket buffers of both ends take, so the writer must give up.
  const std::string flood(64 << 20, 'x');
  const struct {
    const char* helper;
    std::function<bool()> givesNothing;
  } cases[] = {
      {"readLine", [&] { return !readLine(phone, limit); }},
      {"closedWithoutData", [&] { return !closedWithoutData(phone, limit); }},
      {"receiveDatagram", [&] { return !receiveDatagram(quiet, nullptr, limit); }},
      {"sendText", [&] { return !sendText(phone, flood, limit); }},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    bool nothing = false;
    TestTasks task;
    startTestTask(task, [&] { nothing = c.givesNothing(); });
    finishTestTasks(task);  // a helper that waits for ever ends the program here
    EXPECT_TRUE(nothing) << c.helper;
    EXPECT_GE(std::chrono::steady_clock::now() - start, limit) << c.helper << " gave up before its limit";
  }

  // What arrives later is still read whole.
  asio::write(held, asio::buffer(std::string("late\n")));
  EXPECT_EQ(readLine(phone), "late");
}

}  // namespace
