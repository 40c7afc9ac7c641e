// A phone for the native tests: connects to the service under test on loopback and reads and
// writes lines. Reads give up after 20 s so that a broken server fails a test instead of
// hanging it; nothing here measures time.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

struct TestPhone {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  asio::streambuf in;
};

inline void connectPhone(TestPhone& p, unsigned short port) {
  p.socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  timeval tv{20, 0};
  setsockopt(p.socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The next line without its line feed, or nullopt when the connection ended.
inline std::optional<std::string> readLine(TestPhone& p) {
  asio::error_code ec;
  asio::read_until(p.socket, p.in, '\n', ec);
  if (ec) return std::nullopt;
  std::istream is(&p.in);
  std::string line;
  std::getline(is, line);
  return line;
}

inline void sendText(TestPhone& p, const std::string& text) { asio::write(p.socket, asio::buffer(text)); }

// True once the peer has closed: a read returns end of stream (or an error) with no data.
inline bool closedWithoutData(TestPhone& p) {
  char c;
  asio::error_code ec;
  const std::size_t n = p.socket.read_some(asio::buffer(&c, 1), ec);
  return n == 0 && ec;
}

// Polls `done` until it holds; gives up after 30 s so that a broken server cannot hang a test.
inline bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
