// The connection check: its decision table over facts, the facts gathered through the fake
// Windows layer (COM failures as Wine gives them), the netsh start for the firewall's rules, the
// ports tried again until another program lets go, one instance per session, and the check that
// follows a network change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/names.h"
#include "core/state.h"
#include "diagnose/checks.h"
#include "diagnose/firewall_rule.h"
#include "diagnose/gather.h"
#include "fake/fake_desktop.h"
#include "fake/fake_input.h"
#include "fake/fake_netcheck.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "service/port_retry.h"
#include "shell/connection_check.h"
#include "shell/control_window.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "waiting.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string program = "C:\\Program Files\\Bramblink\\bramblink.exe";
constexpr GUID wifi = {0x1111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID cable = {0x4444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

win::FirewallRule allowRule(const std::string& app, LONG protocol, const std::string& ports,
                            LONG profiles = win::fwProfilePrivate | win::fwProfileDomain) {
  win::FirewallRule r;
  r.applicationName = utf16FromUtf8(app);
  r.direction = win::fwDirectionIn;
  r.action = win::fwActionAllow;
  r.enabled = TRUE;
  r.profiles = profiles;
  r.protocol = protocol;
  r.localPorts = utf16FromUtf8(ports);
  return r;
}

// A PC on which phones get in: a LAN address on Wi-Fi, both ports held by the service, the
// firewall on with this program's two rules, a private network.
CheckFacts healthyPc() {
  CheckFacts f;
  f.adaptersError = NO_ERROR;
  f.adapters = {{wifi, {"192.168.1.20"}}};
  f.routeAddress = "192.168.1.20";
  f.tcp.bound = f.udp.bound = true;
  f.programPath = program;
  f.firewall.createHr = f.firewall.profilesHr = f.firewall.enabledHr = f.firewall.rulesHr = S_OK;
  f.firewall.currentProfiles = win::fwProfilePrivate;
  f.firewall.enabled = TRUE;
  f.firewall.rules = {allowRule(program, win::fwProtocolTcp, "8765"), allowRule(program, win::fwProtocolUdp, "8766")};
  f.networksHr = S_OK;
  f.networks = {{wifi, win::nlmCategoryPrivate}};
  return f;
}

const std::vector<std::string> healthyLines = {
    "✓ Yerel ağ adresi: 192.168.1.20",
    "✓ TCP 8765 açık: telefonlar bağlanabilir",
    "✓ UDP 8766 açık: telefonlar bu bilgisayarı bulabilir",
    "✓ Güvenlik duvarı Bramblink'e izin veriyor",
    "✓ Ağ türü Özel",
};
enum Line { lan, tcp, udp, firewall, network };

constexpr HRESULT notImplemented = static_cast<HRESULT>(0x80004001);  // what Wine's stubs answer

const std::string heldByPorthold = "✗ TCP 8765 kullanımda: porthold.exe — o programı kapatın; Bramblink her 5 saniyede yeniden dener";
const std::string firewallMissingBoth =
    "✗ Güvenlik duvarı Bramblink'e izin vermiyor (TCP 8765, UDP 8766): \"Güvenlik Duvarı İzni Ekle\" ile izin ekleyin";
const std::string publicNetworkFault =
    "✗ Ağ türü Ortak: telefonlar bu bilgisayarı bulamayabilir — Windows ağ ayarlarından ağı Özel yapın";

struct CheckCase {
  const char* name;
  std::function<void(CheckFacts&)> change;
  std::map<Line, std::string> lines;  // the lines that differ from a healthy PC's
  bool offerFirewallRule = false;
};

const CheckCase checkCases[] = {
    {"healthy", [](CheckFacts&) {}, {}},
    // The LAN address.
    {"no adapter with an address",
     [](CheckFacts& f) {
       f.adapters.clear();
       f.routeAddress = "127.0.0.1";
     },
     {{lan, "✗ Yerel ağ adresi yok: bilgisayarı Wi-Fi'ye ya da kabloyla ağa bağlayın"}}},
    {"only a self-assigned address",
     [](CheckFacts& f) {
       f.adapters = {{wifi, {"169.254.10.3"}}};
       f.routeAddress = "127.0.0.1";
     },
     {{lan, "✗ Yalnızca 169.254.x.x adresi var: ağdan adres alınamadı; modemi ve ağ bağlantısını denetleyin"}}},
    {"the routed address is shown among several",
     [](CheckFacts& f) {
       f.adapters = {{cable, {"10.0.0.5"}}, {wifi, {"169.254.1.1", "192.168.1.20"}}};
     },
     {}},
    {"adapters unreadable: the routed address decides",
     [](CheckFacts& f) {
       f.adaptersError = 87;
       f.routeAddress = "127.0.0.1";
     },
     {{lan, "✗ Yerel ağ adresi yok: bilgisayarı Wi-Fi'ye ya da kabloyla ağa bağlayın"}}},
    // The ports.
    {"TCP held by a named program",
     [](CheckFacts& f) {
       f.tcp = {false, NO_ERROR, 4242, "porthold.exe"};
     },
     {{tcp, heldByPorthold}}},
    {"UDP held by a process whose name is hidden",
     [](CheckFacts& f) {
       f.udp = {false, NO_ERROR, 4242, ""};
     },
     {{udp, "✗ UDP 8766 kullanımda: işlem 4242 — o programı kapatın; Bramblink her 5 saniyede yeniden dener"}}},
    {"TCP held by an owner the table does not know",
     [](CheckFacts& f) {
       f.tcp = {false, NO_ERROR, 0, ""};
     },
     {{tcp, "✗ TCP 8765 kullanımda: başka bir program tutuyor; Bramblink her 5 saniyede yeniden dener"}}},
    {"TCP not bound and the owner table unreadable",
     [](CheckFacts& f) {
       f.tcp = {false, 50, 0, ""};
     },
     {{tcp, "✗ TCP 8765 açılamadı: başka bir program kullanıyor olabilir; Bramblink her 5 saniyede yeniden dener"}}},
    // The firewall.
    {"firewall off", [](CheckFacts& f) { f.firewall.enabled = FALSE; }, {{firewall, "✓ Güvenlik duvarı kapalı"}}},
    {"firewall on without rules", [](CheckFacts& f) { f.firewall.rules.clear(); }, {{firewall, firewallMissingBoth}},
     true},
    {"only TCP allowed",
     [](CheckFacts& f) { f.firewall.rules.pop_back(); },
     {{firewall,
       "✗ Güvenlik duvarı Bramblink'e izin vermiyor (UDP 8766): \"Güvenlik Duvarı İzni Ekle\" ile izin ekleyin"}},
     true},
    {"rules for another program, or disabled, or outbound, or another profile",
     [](CheckFacts& f) {
       auto other = allowRule("C:\\Other\\app.exe", win::fwProtocolAny, "");
       auto disabled = allowRule(program, win::fwProtocolAny, "");
       disabled.enabled = FALSE;
       auto outbound = allowRule(program, win::fwProtocolAny, "");
       outbound.direction = 2;
       auto publicOnly = allowRule(program, win::fwProtocolAny, "", win::fwProfilePublic);
       f.firewall.rules = {other, disabled, outbound, publicOnly};
     },
     {{firewall, firewallMissingBoth}},
     true},
    {"the program's path in other letter case, any protocol",
     [](CheckFacts& f) {
       f.firewall.rules = {allowRule("c:\\program files\\BRAMBLINK\\Bramblink.EXE", win::fwProtocolAny, "")};
     },
     {}},
    {"port rules for every program, by range and by any",
     [](CheckFacts& f) {
       f.firewall.rules = {allowRule("", win::fwProtocolTcp, "80, 8000-9000"), allowRule("", win::fwProtocolUdp, "*")};
     },
     {}},
    {"a block rule wins over the allow rules",
     [](CheckFacts& f) {
       auto block = allowRule(program, win::fwProtocolUdp, "8766");
       block.action = win::fwActionBlock;
       f.firewall.rules.push_back(block);
     },
     {{firewall, "✗ Güvenlik duvarında Bramblink'i engelleyen bir kural var: Windows Güvenlik Duvarı ayarlarından kaldırın"}}},
    // COM calls that fail, as under Wine: "?", never a false "✓", and no button.
    {"firewall object missing",
     [](CheckFacts& f) {
       f.firewall.createHr = notImplemented;
       f.firewall.rules.clear();
     },
     {{firewall, "? Güvenlik duvarının durumu okunamadı"}}},
    {"firewall state unreadable",
     [](CheckFacts& f) {
       f.firewall.enabledHr = notImplemented;
       f.firewall.rules.clear();
     },
     {{firewall, "? Güvenlik duvarının durumu okunamadı"}}},
    {"rules unreadable while on",
     [](CheckFacts& f) {
       f.firewall.rulesHr = notImplemented;
       f.firewall.rules.clear();
     },
     {{firewall, "? Güvenlik duvarı açık; kuralları okunamadı"}}},
    {"rules unreadable while off",
     [](CheckFacts& f) {
       f.firewall.enabled = FALSE;
       f.firewall.rulesHr = notImplemented;
     },
     {{firewall, "✓ Güvenlik duvarı kapalı"}}},
    {"network list unreadable", [](CheckFacts& f) { f.networksHr = notImplemented; }, {{network, "? Ağ türü okunamadı"}}},
    {"no connected network", [](CheckFacts& f) { f.networks.clear(); },
     {{network, "? Ağ türü bilinmiyor: bağlı bir ağ bulunamadı"}}},
    // The network's category.
    {"domain network", [](CheckFacts& f) { f.networks[0].category = win::nlmCategoryDomain; },
     {{network, "✓ Ağ türü Etki Alanı"}}},
    {"public network of the LAN adapter, firewall on without a public rule",
     [](CheckFacts& f) {
       f.adapters.push_back({cable, {"10.0.0.5"}});
       f.networks = {{cable, win::nlmCategoryPrivate}, {wifi, win::nlmCategoryPublic}};
       f.firewall.currentProfiles = win::fwProfilePublic | win::fwProfilePrivate;
     },
     {{network, publicNetworkFault}}},
    {"public network, firewall off",
     [](CheckFacts& f) {
       f.networks[0].category = win::nlmCategoryPublic;
       f.firewall.enabled = FALSE;
     },
     {{firewall, "✓ Güvenlik duvarı kapalı"}, {network, "✓ Ağ türü Ortak (güvenlik duvarı kapalı)"}}},
    {"public network with rules for every profile",
     [](CheckFacts& f) {
       f.networks[0].category = win::nlmCategoryPublic;
       f.firewall.currentProfiles = win::fwProfilePublic;
       f.firewall.rules = {allowRule(program, win::fwProtocolAny, "", win::fwProfileAll)};
     },
     {{network, "✓ Ağ türü Ortak (güvenlik duvarı izin veriyor)"}}},
    {"public network, firewall unknown",
     [](CheckFacts& f) {
       f.networks[0].category = win::nlmCategoryPublic;
       f.firewall.createHr = notImplemented;
     },
     {{firewall, "? Güvenlik duvarının durumu okunamadı"},
      {network, "? Ağ türü Ortak: güvenlik duvarı açıksa telefonlar bu bilgisayarı bulamayabilir; ağı Özel yapın"}}},
    // Several faults at once: each its own line.
    {"port held, no rules, public network",
     [](CheckFacts& f) {
       f.tcp = {false, NO_ERROR, 4242, "porthold.exe"};
       f.firewall.rules.clear();
       f.firewall.currentProfiles = win::fwProfilePublic;
       f.networks[0].category = win::nlmCategoryPublic;
     },
     {{tcp, heldByPorthold}, {firewall, firewallMissingBoth}, {network, publicNetworkFault}},
     true},
};

TEST(ConnectionCheck, DecisionTable) {
  for (const CheckCase& c : checkCases) {
    CheckFacts facts = healthyPc();
    c.change(facts);
    std::vector<std::string> expected = healthyLines;
    for (const auto& [line, text] : c.lines) expected[line] = text;
    const CheckResult r = checkConnection(facts);
    EXPECT_EQ(r.lines, expected) << c.name;
    EXPECT_EQ(r.offerFirewallRule, c.offerFirewallRule) << c.name;
    const auto fault = firstFailure(r);
    const auto firstFaulty = std::find_if(expected.begin(), expected.end(),
                                          [](const std::string& l) { return l.starts_with("✗ "); });
    EXPECT_EQ(fault.has_value(), firstFaulty != expected.end()) << c.name;
    if (fault && firstFaulty != expected.end()) {
      EXPECT_EQ(*fault, *firstFaulty) << c.name;
    }
  }
}

TEST(ConnectionCheck, LocalPortsOfARule) {
  const struct {
    const char* ports;
    bool takes8765;
  } cases[] = {{"", true}, {"*", true}, {"8765", true}, {" 80 , 8765 ", true}, {"8000-9000", true},
               {"8766", false}, {"87650", false}, {"RPC,8764", false}, {"8766-9000", false}, {"8765x", false}};
  for (const auto& c : cases) EXPECT_EQ(localPortsTake(c.ports, 8765), c.takes8765) << "\"" << c.ports << "\"";
}

class ConnectionCheckOnFake : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeNetCheck();
    resetFakeWindows();
    resetFakeDesktop();
    resetFakeInput();
    trayIconData = NOTIFYICONDATAW{};
  }
  void TearDown() override {
    resetFakeNetCheck();
    initSharedState();
    trayIconData = NOTIFYICONDATAW{};
    EXPECT_EQ(fakeWindows.openProcessHandles, 0);
  }
};

TEST_F(ConnectionCheckOnFake, GathersTheHolderAndTakesCOMFailuresForUnknown) {
  // Wine's answers: the tables and the adapters work, the firewall and the network list do not.
  fakeNetCheck.adapters = {{wifi, {"192.168.1.20"}}};
  fakeNetCheck.tcpOwners[8765] = 4242;
  fakeWindows.processes[4242] = {u"C:\\Tools\\PortHold.exe"};
  fakeNetCheck.firewall.createHr = S_OK;
  fakeNetCheck.firewall.profilesHr = notImplemented;
  fakeNetCheck.networksHr = notImplemented;
  tcpListenerState = portUnavailable;
  udpSocketState = portBound;
  const CheckResult r = runConnectionCheck("user");
  EXPECT_THAT(r.lines, ElementsAre("✓ Yerel ağ adresi: 192.168.1.20", heldByPorthold, healthyLines[udp],
                                   "? Güvenlik duvarının durumu okunamadı", "? Ağ türü okunamadı"));
  EXPECT_FALSE(r.offerFirewallRule);
}

TEST_F(ConnectionCheckOnFake, NetshGetsEachRuleAsQuotedArgumentsAndStartsElevated) {
  const std::string path = "C:\\Program Files\\Bramblink Ağ\\Şükrü Çalışma\\bramblink.exe";
  EXPECT_EQ(firewallRuleParameters(path, "TCP", 8765),
            "advfirewall firewall add rule \"name=Bramblink (TCP 8765)\" dir=in action=allow enable=yes "
            "\"program=C:\\Program Files\\Bramblink Ağ\\Şükrü Çalışma\\bramblink.exe\" protocol=TCP "
            "localport=8765 profile=private,domain");
  // A path that ends in a backslash keeps its closing quote a closing quote.
  EXPECT_THAT(firewallRuleParameters("C:\\Yol Ğ\\", "UDP", 8766), HasSubstr("\"program=C:\\Yol Ğ\\\\\""));

  fakeDesktop.modulePath = utf16FromUtf8(path);
  EXPECT_TRUE(addFirewallRules());
  const auto netsh = StartsWith("ShellExecuteExW runas C:\\Windows\\system32\\netsh.exe advfirewall");
  EXPECT_THAT(fakeInputEvents(), ElementsAre(netsh, netsh));
  EXPECT_THAT(fakeInput.shellParameters,
              ElementsAre(firewallRuleParameters(path, "TCP", 8765), firewallRuleParameters(path, "UDP", 8766)));

  // Without the system folder there is no netsh to trust: nothing starts.
  resetFakeInput();
  fakeDesktop.systemDirectory.clear();
  EXPECT_FALSE(addFirewallRules());
  EXPECT_TRUE(fakeInputEvents().empty());
}

TEST_F(ConnectionCheckOnFake, TcpListenerIsRetriedUntilTheHolderLetsGo) {
  asio::io_context holderIo;
  asio::ip::tcp::acceptor holder(holderIo, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const asio::ip::tcp::endpoint taken = holder.local_endpoint();

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  std::atomic<bool> listening{false};
  listenWithRetry(acceptor, taken, 5ms, [&] { listening = true; });
  // The first attempt is made at once and fails.
  EXPECT_EQ(tcpListenerState, portUnavailable);
  EXPECT_FALSE(listening);

  TestTasks tasks;
  startTestTask(tasks, [&] { io.run_until(std::chrono::steady_clock::now() + testDeadline); });
  holder.close();
  EXPECT_TRUE(eventually([&] { return listening.load(); }));
  EXPECT_EQ(tcpListenerState, portBound);
  io.stop();
  finishTestTasks(tasks);
  asio::ip::tcp::socket phone(holderIo);
  asio::error_code ec;
  phone.connect(taken, ec);
  EXPECT_FALSE(ec) << "a phone connects once the port is the service's";
}

TEST_F(ConnectionCheckOnFake, UdpSocketIsRetriedUntilTheHolderLetsGo) {
  asio::io_context io;
  asio::ip::udp::socket holder(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const asio::ip::udp::endpoint taken = holder.local_endpoint();
  asio::ip::udp::socket s(io);
  std::atomic<bool> bound{false};
  bindWithRetry(s, taken, 5ms, [&] { bound = true; });
  EXPECT_EQ(udpSocketState, portUnavailable);  // the first attempt is made at once and fails
  TestTasks tasks;
  startTestTask(tasks, [&] { io.run_until(std::chrono::steady_clock::now() + testDeadline); });
  holder.close();
  EXPECT_TRUE(eventually([&] { return bound.load(); }));
  io.stop();
  finishTestTasks(tasks);
  EXPECT_EQ(udpSocketState, portBound);
  EXPECT_EQ(s.local_endpoint(), taken);
}

TEST_F(ConnectionCheckOnFake, SecondInstanceBringsTheFirstsWindowForward) {
  EXPECT_FALSE(handOverToRunningInstance(0ms)) << "the first start runs";
  const HWND running = addFakeWindow("Bramblink Windows v3.0 • Kontrol Paneli", std::string(controlWindowClass),
                                     "C:\\Program Files\\Bramblink\\bramblink.exe", /*visible=*/false);
  EXPECT_TRUE(handOverToRunningInstance(0ms)) << "the second start hands over";
  const auto posted = fakePostedMessages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].hwnd, running);
  EXPECT_EQ(posted[0].msg, WM_COMMAND);
  EXPECT_EQ(posted[0].wParam, ID_TRAY_OPEN_UI);
  EXPECT_THAT(fakeNetCheck.foregroundAllowed, ElementsAre(fakeWindows.windows.back().pid));
  EXPECT_THAT(fakeNetCheck.mutexes, ElementsAre(utf16FromUtf8(instanceMutexName)));
  // The running instance keeps its mutex for its life; the second closed its own handle.
  EXPECT_EQ(fakeWindows.openProcessHandles, 1);
  fakeWindows.openProcessHandles = 0;
}

TEST_F(ConnectionCheckOnFake, SecondInstanceEndsAlsoWhenTheFirstHasNoWindowYet) {
  EXPECT_FALSE(handOverToRunningInstance(0ms));
  EXPECT_TRUE(handOverToRunningInstance(0ms));
  EXPECT_TRUE(fakePostedMessages().empty());
  EXPECT_EQ(fakeWindows.openProcessHandles, 1);  // the running instance's mutex
  fakeWindows.openProcessHandles = 0;
}

TEST_F(ConnectionCheckOnFake, CheckAtStartNamesItsFirstFaultInABalloon) {
  hwndMain = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
  addTrayIcon();
  fakeNetCheck.adapters = {{wifi, {"192.168.1.20"}}};
  fakeNetCheck.tcpOwners[8765] = 4242;
  fakeWindows.processes[4242] = {u"C:\\Tools\\porthold.exe"};
  tcpListenerState = portUnavailable;
  udpSocketState = portBound;
  ASSERT_TRUE(startConnectionCheck(CheckReason::start));
  ASSERT_TRUE(eventually([] { return !fakePostedMessages().empty(); }));
  const auto posted = fakePostedMessages()[0];
  EXPECT_EQ(posted.msg, WM_CONNECTION_CHECKED);
  const CheckDelivery atStart = takeCheckResult(posted.wParam, posted.lParam);

  const std::size_t before = fakeDesktop.notifyCalls.size();
  showBalloonForCheckAtStart({CheckReason::user, atStart.result, true});
  EXPECT_EQ(fakeDesktop.notifyCalls.size(), before) << "only the check at start has a balloon";
  showBalloonForCheckAtStart(atStart);
  ASSERT_EQ(fakeDesktop.notifyCalls.size(), before + 1);
  const auto& [msg, rec] = fakeDesktop.notifyCalls.back();
  EXPECT_EQ(msg, NIM_MODIFY);
  EXPECT_EQ(rec.uFlags, NIF_INFO);
  EXPECT_EQ(utf8FromUtf16(rec.szInfoTitle, std::char_traits<WCHAR>::length(rec.szInfoTitle)),
            "Bramblink • Bağlantı sorunu");
  EXPECT_EQ(utf8FromUtf16(rec.szInfo, std::char_traits<WCHAR>::length(rec.szInfo)), heldByPorthold);

  // The next refresh of the tip carries no balloon; a healthy start shows none.
  updateTrayTip("Bramblink • Telefon Aranıyor (192.168.1.20)");
  EXPECT_EQ(fakeDesktop.notifyCalls.back().second.uFlags, NIF_ICON | NIF_TIP);
  CheckResult healthy{healthyLines, false};
  showBalloonForCheckAtStart({CheckReason::start, healthy, true});
  EXPECT_EQ(fakeDesktop.notifyCalls.size(), before + 2);
}

TEST_F(ConnectionCheckOnFake, NetworkChangeRunsACheckForTheControlWindow) {
  const HWND control = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
  hwndMain = control;
  fakeNetCheck.adapters = {{wifi, {"192.168.1.20"}}};
  tcpListenerState = udpSocketState = portBound;
  ASSERT_TRUE(startNetworkWatch());
  fakeAnnounceAddressChange();
  ASSERT_TRUE(eventually([] { return !fakePostedMessages().empty(); }));
  fakeCloseAddressWatch();
  EXPECT_TRUE(eventually([] { return fakeAddressWatchEnds() == 1; })) << "the watch ends when Windows stops reporting";
  const auto posted = fakePostedMessages();
  EXPECT_EQ(posted[0].hwnd, control);
  EXPECT_EQ(posted[0].msg, WM_CONNECTION_CHECKED);
  const CheckDelivery d = takeCheckResult(posted[0].wParam, posted[0].lParam);
  EXPECT_EQ(d.why, CheckReason::networkChange);
  EXPECT_TRUE(d.newest);
  EXPECT_EQ(d.result.lines[tcp], healthyLines[tcp]);
}

// A result the control window's queue cannot take (full, or out of reach) stays with the check,
// which frees it (LeakSanitizer reports it otherwise); the next check's result arrives as the
// newest.
TEST_F(ConnectionCheckOnFake, AResultThatCannotBePostedIsFreedAndTheNextOneArrives) {
  const HWND control = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
  hwndMain = control;
  fakeNetCheck.adapters = {{wifi, {"192.168.1.20"}}};
  tcpListenerState = udpSocketState = portBound;
  setFakePostsFail(true);
  ASSERT_TRUE(startConnectionCheck(CheckReason::user));
  ASSERT_TRUE(eventually([] { return fakeRefusedPosts() == 1; }));
  setFakePostsFail(false);
  ASSERT_TRUE(startConnectionCheck(CheckReason::user));
  ASSERT_TRUE(eventually([] { return !fakePostedMessages().empty(); }));
  const auto posted = fakePostedMessages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].hwnd, control);
  const CheckDelivery d = takeCheckResult(posted[0].wParam, posted[0].lParam);
  EXPECT_TRUE(d.newest);
  EXPECT_EQ(d.result.lines[tcp], healthyLines[tcp]);
}

}  // namespace
