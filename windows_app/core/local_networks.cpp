#include "core/local_networks.h"

#include <algorithm>
#include <optional>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/clocks.h"
#include "core/text.h"
#include "win/event.h"
#include "win/net.h"
#include "win/system.h"

namespace {

// What virtual adapters call themselves (in their name or their driver's description), lower-cased.
constexpr std::string_view virtualAdapterMarks[] = {
    "vethernet", "hyper-v", "wsl",      "virtualbox", "vmware",    "tap-",   "tap adapter", "wireguard",
    "wintun",    "openvpn", "tailscale", "zerotier",  "docker",    "virtual", "vpn",        "tunnel",
    "pseudo",    "npcap loopback",
};

std::optional<uint32_t> ipv4Of(const std::string& text) {
  asio::error_code ec;
  const auto a = asio::ip::make_address_v4(text, ec);
  if (ec) return std::nullopt;
  return a.to_uint();
}

uint32_t maskOf(int prefixLength) {
  return prefixLength <= 0 ? 0 : prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
}

// The kept list and when it was read (GetTickCount64).
std::mutex& lanMu = *new std::mutex;  // never destroyed: tasks may ask as the process exits
std::vector<LanAddress>& keptLans = *new std::vector<LanAddress>;
uint64_t lanListReadAt = 0;
bool lanListStale = true;

}  // namespace

bool isUsableInterface(const win::Ipv4Interface& i) {
  if (!i.up) return false;
  if (i.ifType != win::ifTypeEthernet && i.ifType != win::ifTypeWifi) return false;
  const auto a = ipv4Of(i.address);
  if (!a || *a == 0) return false;
  if ((*a >> 24) == 127) return false;               // loopback
  if ((*a >> 16) == ((169u << 8) | 254u)) return false;  // link-local
  return true;
}

bool isVirtualAdapter(const win::Ipv4Interface& i) {
  if (i.ifType == win::ifTypeTunnel || i.ifType == win::ifTypePpp || i.ifType == win::ifTypePropVirtual) return true;
  const std::string name = toLowerSimple(i.friendlyName) + "\n" + toLowerSimple(i.description);
  return std::any_of(std::begin(virtualAdapterMarks), std::end(virtualAdapterMarks),
                     [&](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

std::string directedBroadcast(const std::string& address, int prefixLength) {
  const auto a = ipv4Of(address);
  if (!a || prefixLength <= 0 || prefixLength > 30) return {};
  return asio::ip::address_v4(*a | ~maskOf(prefixLength)).to_string();
}

std::vector<LanAddress> rankLans(const std::vector<win::Ipv4Interface>& interfaces, const std::string& routeAddress) {
  struct Ranked {
    LanAddress lan;
    bool onRoute;
    std::size_t order;
  };
  std::vector<Ranked> ranked;
  for (std::size_t n = 0; n < interfaces.size(); ++n) {
    const win::Ipv4Interface& i = interfaces[n];
    if (!isUsableInterface(i)) continue;
    if (std::any_of(ranked.begin(), ranked.end(), [&](const Ranked& r) { return r.lan.address == i.address; }))
      continue;
    const int prefix = i.prefixLength >= 1 && i.prefixLength <= 32 ? i.prefixLength : -1;
    ranked.push_back({{i.address, directedBroadcast(i.address, prefix), prefix, isVirtualAdapter(i)},
                      i.address == routeAddress, n});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.lan.isVirtual != b.lan.isVirtual) return !a.lan.isVirtual;
    if (a.onRoute != b.onRoute) return a.onRoute;
    return a.order < b.order;
  });
  std::vector<LanAddress> lans;
  for (std::size_t n = 0; n < ranked.size() && n < maxAnnouncedLans; ++n) lans.push_back(std::move(ranked[n].lan));
  return lans;
}

std::string addressForPhone(const std::vector<LanAddress>& lans, const std::string& phone, const std::string& fallback) {
  if (lans.empty()) return fallback;
  if (const auto p = ipv4Of(phone)) {
    const LanAddress* best = nullptr;
    for (const LanAddress& lan : lans) {
      const auto a = ipv4Of(lan.address);
      if (!a || lan.prefixLength < 1) continue;
      const uint32_t mask = maskOf(lan.prefixLength);
      if ((*a & mask) == (*p & mask) && (!best || lan.prefixLength > best->prefixLength)) best = &lan;
    }
    if (best) return best->address;
    // Behind a router: the system's own choice of source, when it is one of the LANs (a phone on
    // loopback or reached through a tunnel is told the first LAN instead).
    const std::string source = win::SourceAddressTowards(phone);
    for (const LanAddress& lan : lans)
      if (lan.address == source) return source;
  }
  return lans.front().address;
}

std::vector<LanAddress> currentLans() {
  {
    std::lock_guard lock(lanMu);
    const uint64_t now = win::GetTickCount64();
    if (!lanListStale && now - lanListReadAt < static_cast<uint64_t>(interfaceListLife.count())) return keptLans;
  }
  // Read without the lock: the system's answer and the route may take a moment, and two tasks
  // reading at once both get a list that is current.
  const uint64_t readAt = win::GetTickCount64();
  std::vector<win::Ipv4Interface> interfaces;
  std::vector<LanAddress> lans;
  if (win::ReadIpv4Interfaces(&interfaces) == 0) lans = rankLans(interfaces, getLocalIP());
  std::lock_guard lock(lanMu);
  keptLans = lans;
  lanListReadAt = readAt;
  lanListStale = false;
  return lans;
}

void noteAddressChange() {
  std::lock_guard lock(lanMu);
  lanListStale = true;
}

ShownAddresses shownAddresses() {
  const auto lans = currentLans();
  ShownAddresses shown;
  shown.first = lans.empty() ? getLocalIP() : lans.front().address;
  for (std::size_t n = 1; n < lans.size(); ++n) shown.others.push_back(lans[n].address);
  return shown;
}

std::string shownLocalIP() { return shownAddresses().first; }

HANDLE announceWakeEvent() {
  static const HANDLE event = win::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

void announceAtOnce() {
  noteAddressChange();
  if (const HANDLE event = announceWakeEvent()) win::SetEvent(event);
}
