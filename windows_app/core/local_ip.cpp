#include "core/local_ip.h"

#include <asio.hpp>

std::string getLocalIP() {
  // Connecting a UDP socket sends nothing: it only makes the system choose the route, and with
  // it the local address, towards a well-known public address.
  asio::io_context io;
  asio::ip::udp::socket s(io);
  asio::error_code ec;
  s.open(asio::ip::udp::v4(), ec);
  if (!ec) s.connect({asio::ip::make_address_v4("8.8.8.8"), 80}, ec);
  if (ec) return "127.0.0.1";
  const auto local = s.local_endpoint(ec);
  if (ec) return "127.0.0.1";
  return local.address().to_string();
}
