// One beacon turn against the recording fake with 1, 4, 16 and 300 LANs listed: the datagrams a
// period puts on the networks (two per announced LAN: its broadcast and 255.255.255.255, at most
// 16 LANs), the sockets kept, and the logic's cost per turn.
#include <benchmark/benchmark.h>

#include <string>

#include "core/local_networks.h"
#include "core/state.h"
#include "fake/fake_lan.h"
#include "service/discovery.h"

namespace {

void BM_BeaconTurn(benchmark::State& state) {
  initSharedState();
  resetFakeLan();
  std::vector<win::Ipv4Interface> lans;
  for (int n = 0; n < state.range(0); ++n)
    lans.push_back(fakeInterface("Ethernet " + std::to_string(n),
                                 "10." + std::to_string(n / 250) + "." + std::to_string(n % 250) + ".1", 24));
  setFakeInterfaces(lans);
  noteAddressChange();
  asio::io_context io;
  asio::ip::udp::socket unused(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto to = unused.local_endpoint();
  discoveryBeaconTurn(unused, to);  // opens the sockets, as the first turn does
  fakeLan.keepSent = false;
  const std::size_t before = fakeLan.sentCount;
  int64_t turns = 0;
  for (auto _ : state) {
    discoveryBeaconTurn(unused, to);
    ++turns;
  }
  const std::size_t sent = fakeLan.sentCount - before;
  state.counters["datagrams_per_period"] = static_cast<double>(sent) / static_cast<double>(turns);
  state.counters["sockets"] = fakeOpenBeaconSockets();
  setFakeInterfaces({});
  noteAddressChange();
  discoveryBeaconTurn(unused, to);  // closes them again
  resetFakeLan();
}
BENCHMARK(BM_BeaconTurn)->Arg(1)->Arg(4)->Arg(16)->Arg(300);

}  // namespace
