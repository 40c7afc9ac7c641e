#include "win/lan.h"

#include <ws2tcpip.h>

#include <memory>

#include "win/adapters_win.h"

namespace win {

namespace {

std::string utf8Of(const wchar_t* text) {
  if (!text || !*text) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

bool parseIpv4(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

}  // namespace

DWORD ReadIpv4Interfaces(std::vector<Ipv4Interface>* interfaces) {
  interfaces->clear();
  std::unique_ptr<unsigned char[]> list;
  if (const DWORD rc = readIpv4Adapters(list); rc != NO_ERROR) return rc;
  for (auto* a = firstAdapter(list); a; a = a->Next) {
    Ipv4Interface base;
    base.ifIndex = a->IfIndex;
    base.ifType = a->IfType;
    base.up = a->OperStatus == IfOperStatusUp;
    base.friendlyName = utf8Of(a->FriendlyName);
    base.description = utf8Of(a->Description);
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const auto* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text)) continue;
      Ipv4Interface one = base;
      one.address = text;
      one.prefixLength = u->OnLinkPrefixLength <= 32 && u->OnLinkPrefixLength > 0 ? u->OnLinkPrefixLength : -1;
      interfaces->push_back(std::move(one));
    }
  }
  return NO_ERROR;
}

std::string SourceAddressTowards(const std::string& remote) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  if (!parseIpv4(remote, &to.sin_addr)) return {};
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return {};
  sockaddr_in local{};
  int localSize = sizeof local;
  const bool found = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &localSize) == 0;
  ::closesocket(s);
  char text[INET_ADDRSTRLEN] = {};
  if (!found || !::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return {};
  return text;
}

BeaconSocket OpenBeaconSocket(const std::string& address, int* error) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = 0;
  if (!parseIpv4(address, &at.sin_addr)) {
    *error = WSAEINVAL;
    return 0;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    *error = WSAGetLastError();
    return 0;
  }
  const BOOL on = TRUE;
  if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    *error = WSAGetLastError();
    ::closesocket(s);
    return 0;
  }
  *error = 0;
  return static_cast<BeaconSocket>(s);
}

int SendBeacon(BeaconSocket s, const std::string& to, unsigned short port, std::string_view text) {
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(port);
  if (!parseIpv4(to, &dest.sin_addr)) return WSAEINVAL;
  const int n = ::sendto(static_cast<SOCKET>(s), text.data(), static_cast<int>(text.size()), 0,
                         reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
  return n == SOCKET_ERROR ? WSAGetLastError() : 0;
}

void CloseBeaconSocket(BeaconSocket s) { ::closesocket(static_cast<SOCKET>(s)); }

}  // namespace win
