// A phone for the native tests: connects to the service under test on loopback and reads and
// writes lines. Every read and write waits at most its limit (testDeadline unless told) and then
// gives "nothing", so a server that neither sends nor closes, or stops reading, fails a test
// instead of hanging it. The socket is only ever read or written once poll() says it is ready,
// because a blocking call on it would wait without limit.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "waiting.h"

struct TestPhone {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  std::string in;  // received bytes not yet handed out as lines
};


// Waits until `fd` is ready for `events` (or has an error or end to report); false when
// `giveUp` came first.
inline bool readyBefore(int fd, short events, std::chrono::steady_clock::time_point giveUp) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count();
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (n > 0) return true;
    if (n == 0 && left <= 0) return false;
    if (n < 0 && errno != EINTR) return true;  // the read or write that follows reports it
  }
}

// Connects p (opened by the caller, or opened here) to `to`. A connect that the server neither
// takes nor refuses (a full backlog, say) would block for minutes: past testDeadline it throws.
inline void connectWithin(TestPhone& p, const asio::ip::tcp::endpoint& to) {
  if (!p.socket.is_open()) p.socket.open(asio::ip::tcp::v4());
  p.socket.non_blocking(true);
  asio::error_code ec;
  p.socket.connect(to, ec);
  if (ec == asio::error::would_block || ec == asio::error::in_progress) {
    if (!readyBefore(p.socket.native_handle(), POLLOUT, std::chrono::steady_clock::now() + testDeadline))
      throw std::runtime_error("the connect was neither taken nor refused within the deadline");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(p.socket.native_handle(), SOL_SOCKET, SO_ERROR, &err, &len);
    ec = err ? asio::error_code(err, asio::system_category()) : asio::error_code();
  }
  p.socket.non_blocking(false);
  if (ec) throw asio::system_error(ec);
}

inline void connectPhone(TestPhone& p, unsigned short port) {
  connectWithin(p, {asio::ip::make_address_v4("127.0.0.1"), port});
}

enum class Received { data, ended, nothing };

// Adds what has arrived to p.in: data, the end of the stream (or an error), or nothing when
// `giveUp` came before any byte.
inline Received receiveSome(TestPhone& p, std::chrono::steady_clock::time_point giveUp) {
  const int fd = p.socket.native_handle();
  for (;;) {
    if (!readyBefore(fd, POLLIN, giveUp)) return Received::nothing;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      p.in.append(buf, static_cast<std::size_t>(n));
      return Received::data;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Received::ended;
  }
}

// The next line without its line feed; nothing when the connection ended first or `limit` passed.
inline std::optional<std::string> readLine(TestPhone& p, std::chrono::milliseconds limit = testDeadline) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto lf = p.in.find('\n'); lf != std::string::npos) {
      std::string line = p.in.substr(0, lf);
      p.in.erase(0, lf + 1);
      return line;
    }
    if (receiveSome(p, giveUp) != Received::data) return std::nullopt;
  }
}

// Writes all of `text`; false when the connection failed or the server took too little of it
// before `limit` passed.
inline bool sendText(TestPhone& p, const std::string& text, std::chrono::milliseconds limit = testDeadline) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  const int fd = p.socket.native_handle();
  for (std::size_t done = 0; done < text.size();) {
    if (!readyBefore(fd, POLLOUT, giveUp)) return false;
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  }
  return true;
}

// True once the peer has closed: a read finds end of stream (or an error) and no data. False when
// data arrives first (it is kept for readLine) or `limit` passes.
inline bool closedWithoutData(TestPhone& p, std::chrono::milliseconds limit = testDeadline) {
  return p.in.empty() && receiveSome(p, std::chrono::steady_clock::now() + limit) == Received::ended;
}

// The next datagram on `s`; nothing when `limit` passes first.
inline std::optional<std::string> receiveDatagram(asio::ip::udp::socket& s, asio::ip::udp::endpoint* from = nullptr,
                                                  std::chrono::milliseconds limit = testDeadline) {
  if (!readyBefore(s.native_handle(), POLLIN, std::chrono::steady_clock::now() + limit)) return std::nullopt;
  char buf[2048];
  asio::ip::udp::endpoint sender;
  asio::error_code ec;
  const std::size_t n = s.receive_from(asio::buffer(buf), sender, 0, ec);
  if (ec) return std::nullopt;
  if (from) *from = sender;
  return std::string(buf, n);
}
