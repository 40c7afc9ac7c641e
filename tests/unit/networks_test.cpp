// A PC on several networks: which address each phone is told, the beacon on every LAN (and its
// loop on the fake clock), the interface list read again, the addresses shown, sleep and resume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clocks.h"
#include "core/local_networks.h"
#include "core/state.h"
#include "diagnose/gather.h"
#include "fake/fake_desktop.h"
#include "fake/fake_event.h"
#include "fake/fake_lan.h"
#include "fake/fake_netcheck.h"
#include "fake/fake_sleep.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "service/discovery.h"
#include "shell/connection_check.h"
#include "shell/power.h"
#include "shell/shell_texts.h"
#include "shell/tray.h"
#include "core/utf8.h"
#include "waiting.h"

// From fake/fake_disk.h, whose header cannot sit beside fake_netcheck.h's (both name
// ERROR_ALREADY_EXISTS): the fake's tick count, which timed waits follow.
void resetFakeDisk();
void fakeDiskSetTick(uint64_t ms);

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

std::string reply(const std::string& ip) { return discoveryReply(ip); }

// A PC as people have them: Hyper-V's switch for WSL and a VPN listed before the Wi-Fi and the
// wired network, the default route through the VPN, and adapters no phone can be on.
std::vector<win::Ipv4Interface> crowdedPc() {
  auto down = fakeInterface("Ethernet 3", "192.168.50.2", 24);
  down.up = FALSE;
  return {
      fakeInterface("vEthernet (WSL)", "172.28.16.1", 20, win::ifTypeEthernet, "Hyper-V Virtual Ethernet Adapter"),
      fakeInterface("Ethernet 2", "10.8.0.6", 24, win::ifTypeEthernet, "TAP-Windows Adapter V9"),
      fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi, "Intel(R) Wi-Fi 6 AX201 160MHz"),
      fakeInterface("Ethernet", "10.0.5.3", 16, win::ifTypeEthernet, "Realtek PCIe GbE Family Controller"),
      fakeInterface("Loopback Pseudo-Interface 1", "127.0.0.1", 8, win::ifTypeLoopback),
      fakeInterface("Ethernet 4", "169.254.12.7", 16),  // DHCP failed
      fakeInterface("Mobile", "10.64.0.2", 32, win::ifTypePpp),
      down,
  };
}

class Networks : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeLan();
    resetFakeDisk();
    fakeDiskSetTick(1'000'000);
    setFakeLocalIP("10.8.0.6");  // the default route's address
    noteAddressChange();
    DWORD result;
    fakeEventWait(announceWakeEvent(), 0, result);  // no wake left over from an earlier test
  }
  void TearDown() override {
    // With the interfaces gone, a turn closes every beacon socket the test left open.
    setFakeInterfaces({});
    noteAddressChange();
    {
      asio::io_context io;
      asio::ip::udp::socket s(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
      discoveryBeaconTurn(s, s.local_endpoint());
    }
    EXPECT_EQ(fakeOpenBeaconSockets(), 0);
    resetFakeLan();
    setFakeLocalIP("192.168.1.20");
    noteAddressChange();
    EXPECT_THAT(fakeLan.misuses, ElementsAre());
  }
};

TEST_F(Networks, EachPhoneIsToldThePcsAddressOnItsOwnNetwork) {
  setFakeInterfaces(crowdedPc());
  fakeLan.defaultRouteSource = "10.8.0.6";
  const struct {
    const char* phone;
    const char* told;
  } cases[] = {
      {"192.168.1.33", "192.168.1.20"},  // on the Wi-Fi, though the default route is the VPN's
      {"10.0.77.1", "10.0.5.3"},         // on the wired network (a /16)
      {"172.28.20.9", "172.28.16.1"},    // WSL's side of the virtual switch
      {"10.8.0.1", "10.8.0.6"},          // across the VPN
      {"8.8.4.4", "10.8.0.6"},           // behind a router: where the system sends it from
      {"192.168.50.9", "10.8.0.6"},      // on the network of an adapter that is down
      {"127.0.0.1", "192.168.1.20"},     // on this PC: the address shown
      {"169.254.1.1", "192.168.1.20"},   // the link-local side is no LAN: the address shown
  };
  for (const auto& c : cases) EXPECT_EQ(discoveryAnswer(discoveryToken, c.phone), reply(c.told)) << c.phone;

  // The person sees the physical networks first, the default route's among its kind first.
  EXPECT_EQ(shownLocalIP(), "192.168.1.20");
  EXPECT_THAT(shownAddresses().others, ElementsAre("10.0.5.3", "10.8.0.6", "172.28.16.1"));
}

TEST_F(Networks, AdaptersAreRankedPhysicalFirstAndTheDefaultRouteFirstOfItsKind) {
  const auto wifi = fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi);
  const auto wired = fakeInterface("Ethernet", "10.0.5.3", 16);
  const auto vbox = fakeInterface("Ethernet 5", "192.168.56.1", 24, win::ifTypeEthernet,
                                  "VirtualBox Host-Only Ethernet Adapter");
  const auto wg = fakeInterface("wg0", "10.2.0.2", 24, win::ifTypeEthernet, "WireGuard Tunnel");
  const struct {
    const char* what;
    std::vector<win::Ipv4Interface> interfaces;
    std::string route;
    std::vector<std::string> order;
  } cases[] = {
      {"one adapter", {wifi}, "192.168.1.20", {"192.168.1.20"}},
      {"the route on the second physical", {wifi, wired}, "10.0.5.3", {"10.0.5.3", "192.168.1.20"}},
      {"no default route", {wifi, wired}, "127.0.0.1", {"192.168.1.20", "10.0.5.3"}},
      {"virtual ones last, the route's first", {vbox, wg, wifi}, "10.2.0.2", {"192.168.1.20", "10.2.0.2", "192.168.56.1"}},
      {"an address listed twice", {wifi, wifi}, "", {"192.168.1.20"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order;
    for (const LanAddress& lan : rankLans(c.interfaces, c.route)) order.push_back(lan.address);
    EXPECT_EQ(order, c.order) << c.what;
  }
}

TEST_F(Networks, DirectedBroadcastFollowsThePrefix) {
  const struct {
    const char* address;
    int prefix;
    const char* broadcast;
  } cases[] = {
      {"192.168.1.20", 24, "192.168.1.255"}, {"10.0.5.3", 16, "10.0.255.255"}, {"172.28.16.1", 20, "172.28.31.255"},
      {"10.1.2.3", 8, "10.255.255.255"},     {"192.168.1.20", 30, "192.168.1.23"},
      {"192.168.1.20", 31, ""},  // a point-to-point pair has no broadcast
      {"192.168.1.20", 32, ""},  {"192.168.1.20", -1, ""},  // no prefix given
      {"192.168.1.20", 0, ""},   {"not an address", 24, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(directedBroadcast(c.address, c.prefix), c.broadcast) << c.address << "/" << c.prefix;
}

// What one turn sent, as (from, to, text) in order.
struct Datagram {
  std::string from, to, text;
  bool operator==(const Datagram&) const = default;
};
std::vector<Datagram> sentSince(std::size_t first) {
  std::vector<Datagram> out;
  const auto sent = fakeBeaconsSent();
  for (std::size_t n = first; n < sent.size(); ++n) {
    EXPECT_EQ(sent[n].port, 8766);
    out.push_back({sent[n].from, sent[n].to, sent[n].text});
  }
  return out;
}

// A socket for the fallback turn that nobody reads: with LANs listed, nothing must go out on it.
struct UnusedSocket {
  asio::io_context io;
  asio::ip::udp::socket s{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
  asio::ip::udp::endpoint to() { return s.local_endpoint(); }
};

TEST_F(Networks, EachLanGetsItsOwnBeaconFromASocketBoundToItsAddress) {
  UnusedSocket shared;
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi),
                     fakeInterface("vEthernet (WSL)", "172.28.16.1", 20),
                     fakeInterface("Ethernet", "10.0.5.3", -1)});  // the system gave no prefix
  ASSERT_TRUE(discoveryBeaconTurn(shared.s, shared.to()));
  const std::vector<Datagram> oneTurn = {
      {"192.168.1.20", "192.168.1.255", reply("192.168.1.20")},
      {"192.168.1.20", "255.255.255.255", reply("192.168.1.20")},
      {"10.0.5.3", "255.255.255.255", reply("10.0.5.3")},
      {"172.28.16.1", "172.28.31.255", reply("172.28.16.1")},
      {"172.28.16.1", "255.255.255.255", reply("172.28.16.1")},
  };
  EXPECT_EQ(sentSince(0), oneTurn);
  EXPECT_EQ(fakeOpenBeaconSockets(), 3);
  // The sockets are kept from turn to turn.
  ASSERT_TRUE(discoveryBeaconTurn(shared.s, shared.to()));
  EXPECT_EQ(sentSince(oneTurn.size()), oneTurn);
  EXPECT_EQ(fakeLan.sockets.size(), 3u);

  // The wired adapter goes away between two readings of the list: its send fails, its socket
  // closes, the list is read at once on the next turn, and nothing else is lost.
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi),
                     fakeInterface("vEthernet (WSL)", "172.28.16.1", 20)});
  const int readsBefore = fakeLan.reads;
  std::size_t mark = fakeBeaconsSent().size();
  ASSERT_TRUE(discoveryBeaconTurn(shared.s, shared.to()));
  EXPECT_EQ(sentSince(mark).size(), 4u);
  EXPECT_EQ(fakeOpenBeaconSockets(), 2);
  mark = fakeBeaconsSent().size();
  ASSERT_TRUE(discoveryBeaconTurn(shared.s, shared.to()));
  EXPECT_EQ(fakeLan.reads, readsBefore + 1);
  EXPECT_EQ(sentSince(mark), (std::vector<Datagram>{oneTurn[0], oneTurn[1], oneTurn[3], oneTurn[4]}));
  EXPECT_EQ(fakeLan.sockets.size(), 3u) << "no socket tried for the vanished address";

  // Paused: nothing at all.
  mark = fakeBeaconsSent().size();
  const auto setPaused = [](bool paused) {
    std::lock_guard lock(clientsMu);
    servicePaused = paused;
  };
  setPaused(true);
  EXPECT_FALSE(discoveryBeaconTurn(shared.s, shared.to()));
  setPaused(false);
  EXPECT_EQ(fakeBeaconsSent().size(), mark);
  char c;
  EXPECT_LT(::recv(shared.s.native_handle(), &c, 1, MSG_DONTWAIT), 0) << "nothing went out on the shared socket";
}

TEST_F(Networks, HundredsOfAdaptersGiveAtMostSixteenBeaconsPhysicalFirst) {
  UnusedSocket shared;
  std::vector<win::Ipv4Interface> many;
  for (int n = 0; n < 300; ++n)
    many.push_back(fakeInterface("vEthernet " + std::to_string(n), "172.16." + std::to_string(n / 200) + "." +
                                     std::to_string(n % 200 + 1), 16, win::ifTypeEthernet, "Hyper-V Virtual Ethernet Adapter"));
  many.push_back(fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi));
  many.push_back(fakeInterface("Ethernet", "10.0.5.3", 16));
  setFakeInterfaces(many);
  ASSERT_TRUE(discoveryBeaconTurn(shared.s, shared.to()));
  EXPECT_EQ(fakeOpenBeaconSockets(), 16);
  const auto sent = sentSince(0);
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent[0].from, "192.168.1.20");
  EXPECT_EQ(sent[2].from, "10.0.5.3");
}

TEST_F(Networks, TheListIsReadAgainOnChangeAndAfterFiveSeconds) {
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi)});
  EXPECT_EQ(shownLocalIP(), "192.168.1.20");
  EXPECT_EQ(fakeLan.reads, 1);
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.2.40", 24, win::ifTypeWifi)});  // another network joined
  fakeDiskSetTick(1'004'999);
  EXPECT_EQ(shownLocalIP(), "192.168.1.20") << "kept for five seconds";
  EXPECT_EQ(fakeLan.reads, 1);
  fakeDiskSetTick(1'005'000);
  EXPECT_EQ(shownLocalIP(), "192.168.2.40");
  EXPECT_EQ(fakeLan.reads, 2);

  // A change the system reports is followed at once, through the network watch.
  setFakeInterfaces({fakeInterface("Wi-Fi", "10.10.0.9", 24, win::ifTypeWifi)});
  resetFakeNetCheck();
  ASSERT_TRUE(startNetworkWatch());
  fakeAnnounceAddressChange();
  EXPECT_TRUE(eventually([] { return shownLocalIP() == "10.10.0.9"; }));
  fakeCloseAddressWatch();
  EXPECT_TRUE(eventually([] { return fakeAddressWatchEnds() == 1; }));

  // No list from the system: the default route's address, as before.
  fakeLan.readError = 1;
  noteAddressChange();
  EXPECT_EQ(shownLocalIP(), "10.8.0.6");
  EXPECT_EQ(discoveryAnswer(discoveryToken, "192.168.1.33"), reply("10.8.0.6"));
}

TEST_F(Networks, TheTrayAndItsBalloonNameTheFirstLan) {
  setFakeInterfaces(crowdedPc());
  resetFakeDesktop();
  hwndMain = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
  addTrayIcon();
  ASSERT_FALSE(fakeDesktop.notifyCalls.empty());
  const NOTIFYICONDATAW& added = fakeDesktop.notifyCalls.back().second;
  EXPECT_EQ(utf8FromUtf16(added.szTip, std::char_traits<WCHAR>::length(added.szTip)), "Bramblink • Aktif (192.168.1.20)");
  EXPECT_EQ(utf8FromUtf16(added.szInfo, std::char_traits<WCHAR>::length(added.szInfo)),
            "Kontrol paneli ve sistem tepsisi aktif. IP: 192.168.1.20");
  showTrayContextMenu(hwndMain.load());
  bool copyItem = false;
  for (const auto& item : fakeDesktop.menuItems) copyItem |= item.text == "IP Adresini Kopyala (192.168.1.20)";
  EXPECT_TRUE(copyItem);
  removeTrayIcon();
  trayIconData = NOTIFYICONDATAW{};
  hwndMain = nullptr;
}

TEST_F(Networks, WithOneAdapterEveryTextIsAsBeforeAndOtherNetworksAreListed) {
  EXPECT_EQ(ipLabelText("192.168.1.20"), "Kablosuz Bağlantı (Wi-Fi IP):   192.168.1.20   (Port: 8765)");
  EXPECT_EQ(ipLabelText("192.168.1.20", {"10.0.5.3", "172.28.16.1"}),
            "Kablosuz Bağlantı (Wi-Fi IP):   192.168.1.20   (Port: 8765)\r\nDiğer ağ:   10.0.5.3\r\n"
            "Diğer ağ:   172.28.16.1");
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi)});
  EXPECT_THAT(shownAddresses().others, ElementsAre());
}

// The loop itself on the fake clock: a turn exactly every beaconPeriod, and one at once when a
// resume asks, after which the period starts again.
TEST_F(Networks, BeaconLoopRunsOnThePeriodAndAtOnceOnResume) {
  UnusedSocket shared;
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.1.20", 24, win::ifTypeWifi)});
  clearFakeEventWaitLimits();
  std::atomic<bool> stop{false};
  std::thread loop([&] { runDiscoveryBeacon(shared.s, shared.to(), &stop); });
  // The loop ends with the test, also when an assertion ends it early.
  struct Ender {
    std::atomic<bool>& stop;
    std::thread& loop;
    ~Ender() {
      stop = true;
      win::SetEvent(announceWakeEvent());
      joinWithin(loop, "the beacon loop");
    }
  } ender{stop, loop};
  const auto waitsBegun = [](std::size_t n) { return eventually([n] { return fakeEventWaitLimits().size() >= n; }); };
  const DWORD period = 1500;
  ASSERT_TRUE(waitsBegun(1));
  EXPECT_EQ(fakeEventWaitLimits()[0], period);
  uint64_t tick = 1'000'000;
  fakeDiskSetTick(tick += period - 1);
  EXPECT_TRUE(fakeBeaconsSent().empty());
  fakeDiskSetTick(tick += 1);
  ASSERT_TRUE(waitForFakeBeacons(2));
  ASSERT_TRUE(waitsBegun(2));
  EXPECT_EQ(fakeEventWaitLimits()[1], period);
  EXPECT_EQ(fakeBeaconsSent().size(), 2u);

  // Resume: at once, with the list read again, and then a full period before the next.
  const int reads = fakeLan.reads;
  setFakeInterfaces({fakeInterface("Wi-Fi", "192.168.7.3", 24, win::ifTypeWifi)});
  announceAtOnce();  // what a resume asks of the beacon
  ASSERT_TRUE(waitForFakeBeacons(4));
  EXPECT_GT(fakeLan.reads, reads);
  EXPECT_EQ(fakeBeaconsSent()[2].from, "192.168.7.3");
  ASSERT_TRUE(waitsBegun(3));
  EXPECT_EQ(fakeEventWaitLimits()[2], period);

}

int sleepsClosed = 0;

TEST_F(Networks, SuspendClosesThePhonesAndResumeChecksOnceTheNetworkSettles) {
  resetFakeSleep();
  resetFakeDesktop();
  resetFakeNetCheck();
  tcpListenerState = udpSocketState = portBound;
  hwndMain = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
  const auto before = serviceCalls.closePhonesForSleep;
  serviceCalls.closePhonesForSleep = [] { ++sleepsClosed; };
  onPowerBroadcast(pbtApmSuspend);
  EXPECT_EQ(sleepsClosed, 1);
  onPowerBroadcast(0xA);  // PBT_APMPOWERSTATUSCHANGE: nothing
  EXPECT_EQ(sleepsClosed, 1);
  EXPECT_TRUE(fakeDesktop.posted.empty());

  // A resume with no network at all: the wake is asked for and the check still runs and reports.
  onPowerBroadcast(pbtApmResumeAutomatic);
  EXPECT_TRUE(eventually([] { return !fakePostedMessages().empty(); }));
  {
    std::lock_guard lock(fakeSleep.mu);
    EXPECT_THAT(fakeSleep.sleeps, Contains(DWORD{2000})) << "the network is given 2 s to settle";
  }
  const auto posted = fakePostedMessages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WM_CONNECTION_CHECKED);
  EXPECT_EQ(takeCheckResult(posted[0].wParam, posted[0].lParam).why, CheckReason::networkChange);
  DWORD woken = 0;
  EXPECT_TRUE(fakeEventWait(announceWakeEvent(), 0, woken));
  EXPECT_EQ(woken, WAIT_OBJECT_0) << "the beacon was asked to go at once";
  serviceCalls.closePhonesForSleep = before;
  hwndMain = nullptr;
}

// The connection check speaks of the address the window shows, the one phones on the Wi-Fi are
// told, not of the VPN that carries the default route.
TEST_F(Networks, TheCheckNamesTheAddressTheWindowShows) {
  setFakeInterfaces(crowdedPc());
  noteAddressChange();
  EXPECT_EQ(gatherCheckFacts().shownAddress, "192.168.1.20");
}

}  // namespace
