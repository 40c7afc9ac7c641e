#include "service/discovery_message.h"

#include <string>

std::string discoveryReply(std::string_view ip) {
  std::string reply = R"({"service":"bramblink","os":"Windows","ip":")";
  reply += ip;
  reply += R"(","port":)";
  reply += std::to_string(phonePort);
  reply += '}';
  return reply;
}

// Trimming white space first, as a reader of the text might, cannot change whether the token is
// inside, so the search runs on the datagram as received.
bool isDiscoveryRequest(std::string_view datagram) {
  return datagram.find(discoveryToken) != std::string_view::npos;
}
