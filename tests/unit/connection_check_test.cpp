// The connection check: its decision table over facts, the facts gathered through the fake
// Windows layer (COM failures as Wine gives them), the elevated copy that adds the firewall's rules, the
// ports tried again until another program lets go, one instance per session, and the check that
// follows a network change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <deque>
#include <map>
#include <set>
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
#include "fake/fake_process.h"
#include "fake/fake_sleep.h"
#include "fake/fake_disk.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "service/port_retry.h"
#include "shell/connection_check.h"
#include "shell/control_window.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "test_phone.h"
#include "tick_timers.h"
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
  f.shownAddress = "192.168.1.20";
  f.tcp.bound = f.udp.bound = true;
  f.programPath = program;
  f.firewall.createHr = f.firewall.profilesHr = f.firewall.enabledHr = f.firewall.rulesHr = S_OK;
  f.firewall.blockAllHr = f.firewall.modifyStateHr = S_OK;
  f.firewall.currentProfiles = win::fwProfilePrivate;
  f.firewall.enabled = TRUE;
  f.firewall.enabledProfiles = win::fwProfilePrivate;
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
  bool offerNetworkSettings = false;
};

const std::string askAdmin = "sistem yöneticinizden TCP 8765 ve UDP 8766 için izin isteyin";

const CheckCase checkCases[] = {
    {"healthy", [](CheckFacts&) {}, {}},
    // The LAN address.
    {"no adapter with an address",
     [](CheckFacts& f) {
       f.adapters.clear();
       f.shownAddress = "127.0.0.1";
     },
     {{lan, "✗ Yerel ağ adresi yok: bilgisayarı Wi-Fi'ye ya da kabloyla ağa bağlayın"}}},
    {"only a self-assigned address",
     [](CheckFacts& f) {
       f.adapters = {{wifi, {"169.254.10.3"}}};
       f.shownAddress = "127.0.0.1";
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
       f.shownAddress = "127.0.0.1";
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
     {{network, publicNetworkFault}},
     false,
     true},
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
      {network, "? Ağ türü Ortak: güvenlik duvarı açıksa telefonlar bu bilgisayarı bulamayabilir; ağı Özel yapın"}},
     false,
     true},
    // Several faults at once: each its own line.
    {"port held, no rules, public network",
     [](CheckFacts& f) {
       f.tcp = {false, NO_ERROR, 4242, "porthold.exe"};
       f.firewall.rules.clear();
       f.firewall.currentProfiles = win::fwProfilePublic;
       f.networks[0].category = win::nlmCategoryPublic;
     },
     {{tcp, heldByPorthold}, {firewall, firewallMissingBoth}, {network, publicNetworkFault}},
     true,
     true},
    // Rules that count for nothing: "block all inbound connections", and a policy that decides.
    {"block all inbound in the current profile, rules or not",
     [](CheckFacts& f) { f.firewall.blockAllProfiles = win::fwProfilePrivate; },
     {{firewall, "✗ Güvenlik duvarında tüm gelen bağlantılar engelli: Windows Güvenlik Duvarı ayarlarında \"Tüm "
                 "gelen bağlantıları engelle\" seçeneğini kapatın"}}},
    {"block all inbound on a public network",
     [](CheckFacts& f) {
       f.networks[0].category = win::nlmCategoryPublic;
       f.firewall.currentProfiles = f.firewall.enabledProfiles = f.firewall.blockAllProfiles = win::fwProfilePublic;
       f.firewall.rules = {allowRule(program, win::fwProtocolAny, "", win::fwProfileAll)};
     },
     {{firewall, "✗ Güvenlik duvarında tüm gelen bağlantılar engelli: Windows Güvenlik Duvarı ayarlarında \"Tüm "
                 "gelen bağlantıları engelle\" seçeneğini kapatın"},
      {network, publicNetworkFault}},
     false,
     true},
    {"inbound blocked by policy",
     [](CheckFacts& f) { f.firewall.modifyState = win::fwModifyStateInboundBlocked; },
     {{firewall, "✗ Güvenlik duvarında tüm gelen bağlantılar grup ilkesiyle engelli: " + askAdmin}}},
    {"group policy decides, no rule of ours: adding one here would not help",
     [](CheckFacts& f) {
       f.firewall.modifyState = win::fwModifyStateGroupPolicyOverride;
       f.firewall.rules.pop_back();
     },
     {{firewall, "✗ Güvenlik duvarını grup ilkesi yönetiyor ve Bramblink'e izin vermiyor (UDP 8766): buradan "
                 "eklenen izin geçmez — " + askAdmin}}},
    {"group policy decides, the rules are there: whether they count is the policy's",
     [](CheckFacts& f) { f.firewall.modifyState = win::fwModifyStateGroupPolicyOverride; },
     {{firewall, "? Güvenlik duvarını grup ilkesi yönetiyor: Bramblink'e izin veren kural var, geçerli olup "
                 "olmadığını ilke belirler; telefonlar bağlanamazsa " + askAdmin}}},
    {"block-all unreadable: never a false allow",
     [](CheckFacts& f) { f.firewall.blockAllHr = notImplemented; },
     {{firewall, "? Güvenlik duvarı açık; kuralları okunamadı"}}},
    {"policy state unreadable: never a false allow",
     [](CheckFacts& f) { f.firewall.modifyStateHr = notImplemented; },
     {{firewall, "? Güvenlik duvarı açık; kuralları okunamadı"}}},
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
    EXPECT_EQ(r.offerNetworkSettings, c.offerNetworkSettings) << c.name;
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

TEST(FirewallRuleAdder, StartsOnlyFromItsPrivateArgumentFirst) {
  const struct {
    std::u16string arguments;
    bool adder;
  } cases[] = {
      {u"--bramblink-add-firewall-rules", true},
      {u"  \"--bramblink-add-firewall-rules\"  ", true},
      // A path after it is ignored: the rules name the copy's own file.
      {u"--bramblink-add-firewall-rules \"C:\\Users\\x\\evil.exe\"", true},
      {u"", false},
      {u"C:\\evil.exe --bramblink-add-firewall-rules", false},
      {u"--bramblink-add-firewall-rules2", false},
      {u"--BRAMBLINK-ADD-FIREWALL-RULES", false},
      {u"--bramblink-add-firewall-rules\\", false},
      {u"\"--bramblink-add-firewall-rules \"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isFirewallRuleAdderStart(c.arguments), c.adder) << utf8FromUtf16(c.arguments.data(), c.arguments.size());
  }
}

TEST(FirewallRuleAdder, ExitCodesAreATableWithoutZero) {
  std::set<DWORD> codes;
  for (const RuleAdderExitRow& row : ruleAdderExits) {
    EXPECT_NE(row.exitCode, 0u);
    EXPECT_TRUE(codes.insert(row.exitCode).second) << row.exitCode;
    EXPECT_EQ(outcomeOfRuleAdderExit(row.exitCode), row.outcome);
    EXPECT_EQ(ruleAdderExitCode(row.outcome), row.exitCode);
  }
  // A copy that never reached the adder (a second start hands over and ends with 0), or crashed.
  EXPECT_EQ(outcomeOfRuleAdderExit(0), FirewallRulesOutcome::unknownExit);
  EXPECT_EQ(outcomeOfRuleAdderExit(0xC0000005), FirewallRulesOutcome::unknownExit);
}

// One elevation for both rules: the program starts its own file elevated with the private
// argument alone, and that copy (here run by the fake's elevated start) adds both rules for its
// own file or neither.
TEST_F(ConnectionCheckOnFake, OnePromptAddsBothRulesOrNeither) {
  const std::string path = "C:\\Program Files\\Bramblink Ağ\\bramblink.exe";
  const std::string tcpName = "Bramblink (TCP 8765)", udpName = "Bramblink (UDP 8766)";
  constexpr HRESULT denied = static_cast<HRESULT>(0x80070005), failed = E_FAIL;
  struct Case {
    const char* name;
    bool refused = false;
    bool admin = true;  // the copy runs with administrator rights
    std::deque<HRESULT> adds, removes;
    DWORD forcedExit = ~0u;  // the copy ends with this instead of running the adder
    FirewallRulesOutcome outcome;
    std::vector<std::string> rulesLeft;
  };
  const Case cases[] = {
      {"both added", false, true, {}, {}, ~0u, FirewallRulesOutcome::added, {"old", tcpName, udpName}},
      {"the person says No", true, true, {}, {}, ~0u, FirewallRulesOutcome::refused, {"old"}},
      {"the copy lacks the rights", false, false, {}, {}, ~0u, FirewallRulesOutcome::notPermitted, {"old"}},
      {"the first rule refused", false, true, {failed}, {}, ~0u, FirewallRulesOutcome::notAdded, {"old"}},
      {"the second rule refused: the first is taken back", false, true, {S_OK, denied}, {}, ~0u,
       FirewallRulesOutcome::notPermitted, {"old"}},
      {"the second refused and taking the first back fails", false, true, {S_OK, failed},
       std::deque<HRESULT>(16, S_OK) /* the old rules' removals */, ~0u, FirewallRulesOutcome::halfAdded,
       {"old", tcpName}},
      {"the copy never reached the adder", false, true, {}, {}, 0, FirewallRulesOutcome::unknownExit, {"old"}},
  };
  for (const Case& c : cases) {
    resetFakeNetCheck();
    resetFakeInput();
    resetFakeProcesses();
    fakeDesktop.modulePath = utf16FromUtf8(path);
    // A rule of another program, which stays whatever happens.
    win::FirewallRule old = allowRule("C:\\Other\\app.exe", win::fwProtocolTcp, "80");
    old.name = utf16FromUtf8("old");
    fakeNetCheck.firewall.rules = {old};
    fakeNetCheck.addResults = c.adds;
    fakeNetCheck.removeResults = c.removes;
    if (!c.removes.empty()) fakeNetCheck.removeResults.push_back(failed);  // the taking back
    fakeInput.elevationRefused = c.refused;
    std::vector<std::string> copyParameters;
    fakeInput.elevatedCopy = [&](const std::string& file, const std::string& parameters) {
      EXPECT_EQ(file, path) << c.name;
      copyParameters.push_back(parameters);
      if (c.forcedExit != ~0u) return c.forcedExit;
      fakeNetCheck.elevated = c.admin;
      const DWORD code = addFirewallRulesAsAdministrator();
      fakeNetCheck.elevated = false;
      return code;
    };

    EXPECT_EQ(addFirewallRules(), c.outcome) << c.name;
    EXPECT_THAT(fakeInputEvents(), ElementsAre("ShellExecuteExW runas " + path + " --bramblink-add-firewall-rules"))
        << c.name;
    EXPECT_EQ(copyParameters.size(), c.refused ? 0u : 1u) << c.name;
    std::vector<std::string> left;
    for (const auto& r : fakeNetCheck.firewall.rules) {
      left.push_back(utf8FromUtf16(r.name.data(), r.name.size()));
      if (left.back() == "old") continue;
      EXPECT_EQ(utf8FromUtf16(r.applicationName.data(), r.applicationName.size()), path) << c.name;
      EXPECT_EQ(r.profiles, win::fwProfilePrivate | win::fwProfileDomain) << c.name << ": never the public profile";
      EXPECT_TRUE(r.enabled && r.direction == win::fwDirectionIn && r.action == win::fwActionAllow) << c.name;
    }
    EXPECT_EQ(left, c.rulesLeft) << c.name;
    EXPECT_EQ(fakeOpenHandles(), 0) << c.name << ": the copy's handle is closed";
    EXPECT_THAT(firewallRulesOutcomeLine(c.outcome), testing::AnyOf(StartsWith("✓ "), StartsWith("✗ "))) << c.name;
  }

  // What the check finds once both are in: the firewall lets phones in.
  resetFakeNetCheck();
  resetFakeProcesses();
  fakeNetCheck.elevated = true;
  EXPECT_EQ(outcomeOfRuleAdderExit(addFirewallRulesAsAdministrator()), FirewallRulesOutcome::added);
  CheckFacts facts = healthyPc();
  facts.programPath = path;
  facts.firewall.rules = fakeNetCheck.firewall.rules;
  EXPECT_EQ(checkConnection(facts).lines[firewall], healthyLines[firewall]);
  // Clicked again (or after the file moved): the earlier rules of these names are replaced, not doubled.
  fakeDesktop.modulePath = utf16FromUtf8("D:\\Taşındı\\bramblink.exe");
  EXPECT_EQ(outcomeOfRuleAdderExit(addFirewallRulesAsAdministrator()), FirewallRulesOutcome::added);
  ASSERT_EQ(fakeNetCheck.firewall.rules.size(), 2u);
  for (const auto& r : fakeNetCheck.firewall.rules)
    EXPECT_EQ(utf8FromUtf16(r.applicationName.data(), r.applicationName.size()), "D:\\Taşındı\\bramblink.exe");
}

// The elevated copy has 30 s to finish; one that takes longer is reported as giving no answer,
// and its handle is closed all the same.
TEST_F(ConnectionCheckOnFake, ARuleAdderStillRunningAfterThirtySecondsGivesNoAnswer) {
  fakeDesktop.modulePath = utf16FromUtf8("C:\\Bramblink\\bramblink.exe");
  resetFakeProcesses();
  resetFakeSleep();
  fakeInput.elevatedCopy = [](const std::string&, const std::string&) { return DWORD{STILL_ACTIVE}; };
  EXPECT_EQ(addFirewallRules(), FirewallRulesOutcome::noAnswer);
  EXPECT_THAT(fakeSleep.sleeps, ElementsAre(30000)) << "one wait of the whole limit";
  EXPECT_EQ(fakeOpenHandles(), 0);
  resetFakeProcesses();
}

TEST_F(ConnectionCheckOnFake, RuleAdderWithoutItsOwnPathAddsNothing) {
  fakeDesktop.modulePath.clear();
  fakeNetCheck.elevated = true;
  EXPECT_EQ(outcomeOfRuleAdderExit(addFirewallRulesAsAdministrator()), FirewallRulesOutcome::noProgramPath);
  EXPECT_TRUE(fakeNetCheck.firewallWrites.empty());
  EXPECT_EQ(addFirewallRules(), FirewallRulesOutcome::noProgramPath);
  EXPECT_TRUE(fakeInputEvents().empty()) << "nothing is started elevated";
}

// A port another program holds is tried again 5 s of the tick after the failed attempt, not
// sooner (the check's texts tell the person so), until it is the service's.
TEST_F(ConnectionCheckOnFake, TcpListenerIsRetriedEveryFiveSecondsUntilTheHolderLetsGo) {
  asio::io_context holderIo;
  asio::ip::tcp::acceptor holder(holderIo, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const asio::ip::tcp::endpoint taken = holder.local_endpoint();

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  std::atomic<bool> listening{false};
  const uint64_t failedAt = win::GetTickCount64();
  listenWithRetry(acceptor, taken, portRetryPeriod, [&] { listening = true; });
  // The first attempt is made at once and fails.
  EXPECT_EQ(tcpListenerState, portUnavailable);
  EXPECT_FALSE(listening);

  TestTasks tasks;
  const auto keep = asio::make_work_guard(io);
  startTestTask(tasks, [&] { io.run_until(std::chrono::steady_clock::now() + testDeadline); });
  holder.close();
  ASSERT_TRUE(tickReached(io, failedAt + 4999));
  EXPECT_FALSE(listening) << "tried again before 5 s";
  ASSERT_TRUE(tickReached(io, failedAt + 5000));
  EXPECT_TRUE(eventually([&] { return listening.load(); })) << "tried again at 5 s";
  EXPECT_EQ(tcpListenerState, portBound);
  io.stop();
  finishTestTasks(tasks);
  TestPhone phone;
  EXPECT_NO_THROW(connectWithin(phone, taken)) << "a phone connects once the port is the service's";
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
  fakeDiskSetTick(win::GetTickCount64() + 5);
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

// A second start looks for the running instance's window every 100 ms for 10 s, on the tick:
// one that appears meanwhile is brought forward at the look that finds it, and after 10 s the
// second start ends without one.
TEST_F(ConnectionCheckOnFake, ASecondStartLooksForTheWindowEvery100msForTenSeconds) {
  const struct {
    int appearsAtPause;  // 0: never
    std::vector<DWORD> pauses;
    std::size_t posted;
  } cases[] = {{0, std::vector<DWORD>(100, 100), 0}, {37, std::vector<DWORD>(37, 100), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appearsAtPause);
    SetUp();
    resetFakeSleep();
    fakeDiskSetTick(50'000);
    EXPECT_FALSE(handOverToRunningInstance());
    tickFollowsPauses([&](int count, DWORD) {
      if (count == c.appearsAtPause)
        addFakeWindow("Bramblink", std::string(controlWindowClass), "C:\\Bramblink\\bramblink.exe", false);
    });
    EXPECT_TRUE(handOverToRunningInstance());
    const std::vector<DWORD> pauses = fakeSleep.sleeps;
    resetFakeSleep();
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(fakePostedMessages().size(), c.posted);
    fakeWindows.openProcessHandles = 0;
  }
}

// The check at start waits up to 5 s for both ports to have been tried, looking every 20 ms; a
// port still untried then is reported as it is.
TEST_F(ConnectionCheckOnFake, TheCheckAtStartWaitsFiveSecondsForThePortsFirstAttempts) {
  const struct {
    int triedAtPause;  // 0: never
    std::vector<DWORD> pauses;
  } cases[] = {{0, std::vector<DWORD>(250, 20)}, {10, std::vector<DWORD>(10, 20)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.triedAtPause);
    SetUp();
    hwndMain = reinterpret_cast<HWND>(uintptr_t{0xC0DE});
    resetFakeSleep();
    fakeDiskSetTick(50'000);
    tcpListenerState = udpSocketState = portNotYetTried;
    tickFollowsPauses([&](int count, DWORD) {
      if (count == c.triedAtPause) tcpListenerState = udpSocketState = portBound;
    });
    ASSERT_TRUE(startConnectionCheck(CheckReason::start));
    ASSERT_TRUE(eventually([] { return !fakePostedMessages().empty(); }));
    std::vector<DWORD> pauses;
    {
      std::lock_guard lock(fakeSleep.mu);
      pauses = fakeSleep.sleeps;
    }
    resetFakeSleep();
    EXPECT_EQ(pauses, c.pauses);
    const auto posted = fakePostedMessages();
    takeCheckResult(posted[0].wParam, posted[0].lParam);
  }
  hwndMain = nullptr;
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
