#include "diagnose/checks.h"

#include <charconv>

#include "core/ports.h"
#include "core/text.h"
#include "core/utf8.h"

namespace {

bool isLinkLocal(const std::string& ip) { return ip.starts_with("169.254."); }
bool isLoopback(const std::string& ip) { return ip.empty() || ip.starts_with("127."); }

std::string lanAddressLine(const CheckFacts& f) {
  std::vector<std::string> usable;
  bool linkLocalOnly = false;
  if (f.adaptersError == NO_ERROR) {
    for (const auto& adapter : f.adapters)
      for (const std::string& ip : adapter.ipv4) {
        if (isLoopback(ip)) continue;
        if (isLinkLocal(ip)) {
          linkLocalOnly = true;
          continue;
        }
        usable.push_back(ip);
      }
  } else if (!isLoopback(f.shownAddress)) {
    // Without the adapters' list, the address the window shows is what there is to go by.
    linkLocalOnly = isLinkLocal(f.shownAddress);
    if (!linkLocalOnly) usable.push_back(f.shownAddress);
  }
  if (usable.empty()) {
    if (linkLocalOnly)
      return "✗ Yalnızca 169.254.x.x adresi var: ağdan adres alınamadı; modemi ve ağ bağlantısını denetleyin";
    return "✗ Yerel ağ adresi yok: bilgisayarı Wi-Fi'ye ya da kabloyla ağa bağlayın";
  }
  // The address the window shows, when the adapters list it as a LAN address.
  for (const std::string& ip : usable)
    if (ip == f.shownAddress) return "✓ Yerel ağ adresi: " + ip;
  return "✓ Yerel ağ adresi: " + usable.front();
}

std::string portLine(const char* name, unsigned short port, const PortFacts& p, const char* whatItGives) {
  const std::string label = std::string(name) + " " + std::to_string(port);
  if (p.bound) return "✓ " + label + " açık: " + whatItGives;
  const std::string retry = "Bramblink her 5 saniyede yeniden dener";
  if (p.ownerError == NO_ERROR) {
    // Process 0 holds no port on Windows: a table that gives it does not know the owner (Wine).
    const std::string holder = !p.ownerName.empty() ? p.ownerName
                               : p.ownerPid != 0    ? "işlem " + std::to_string(p.ownerPid)
                                                    : "";
    if (holder.empty()) return "✗ " + label + " kullanımda: başka bir program tutuyor; " + retry;
    return "✗ " + label + " kullanımda: " + holder + " — o programı kapatın; " + retry;
  }
  return "✗ " + label + " açılamadı: başka bir program kullanıyor olabilir; " + retry;
}

// What the firewall does to phones, for the profiles in `profiles`.
enum class Verdict {
  unknown,
  off,
  allows,
  missingAllow,
  blocks,            // a block rule
  blocksAll,         // "block all inbound connections", which allow rules do not pass
  policyBlocksAll,   // inbound traffic blocked by policy
  policyAllows,      // group policy decides; an allow rule is there, but whether it counts only the policy knows
  policyMissing,     // group policy decides, and no rule lets phones in
};

struct FirewallVerdict {
  Verdict verdict = Verdict::unknown;
  bool tcpAllowed = false, udpAllowed = false;
};

FirewallVerdict judgeFirewall(const win::FirewallState& fw, const std::string& program, LONG profiles) {
  FirewallVerdict v;
  if (fw.createHr < 0 || fw.profilesHr < 0 || fw.enabledHr < 0) return v;
  if (!fw.enabled) {
    v.verdict = Verdict::off;
    return v;
  }
  // Block-all and the policy's say come before any rule: either makes every allow rule void.
  if (fw.blockAllHr < 0 || fw.modifyStateHr < 0) return v;
  if (fw.blockAllProfiles & profiles) {
    v.verdict = Verdict::blocksAll;
    return v;
  }
  if (fw.modifyState == win::fwModifyStateInboundBlocked) {
    v.verdict = Verdict::policyBlocksAll;
    return v;
  }
  if (fw.rulesHr < 0) return v;  // on, but what it lets in is not known
  for (const auto& rule : fw.rules) {
    const bool tcp = ruleCovers(rule, program, profiles, win::fwProtocolTcp, phonePort);
    const bool udp = ruleCovers(rule, program, profiles, win::fwProtocolUdp, discoveryPort);
    if (rule.action == win::fwActionBlock && (tcp || udp)) {
      v.verdict = Verdict::blocks;  // a block rule wins over every allow rule
      return v;
    }
    if (rule.action == win::fwActionAllow) {
      v.tcpAllowed = v.tcpAllowed || tcp;
      v.udpAllowed = v.udpAllowed || udp;
    }
  }
  const bool both = v.tcpAllowed && v.udpAllowed;
  if (fw.modifyState == win::fwModifyStateGroupPolicyOverride)
    v.verdict = both ? Verdict::policyAllows : Verdict::policyMissing;
  else
    v.verdict = both ? Verdict::allows : Verdict::missingAllow;
  return v;
}

// "TCP 8765, UDP 8766", or the one of them a verdict lacks.
std::string missingPorts(const FirewallVerdict& v) {
  const std::string tcp = "TCP " + std::to_string(phonePort), udp = "UDP " + std::to_string(discoveryPort);
  return !v.tcpAllowed && !v.udpAllowed ? tcp + ", " + udp : !v.tcpAllowed ? tcp : udp;
}

std::string firewallLine(const win::FirewallState& fw, const FirewallVerdict& v) {
  const std::string askAdmin = "sistem yöneticinizden TCP " + std::to_string(phonePort) + " ve UDP " +
                               std::to_string(discoveryPort) + " için izin isteyin";
  switch (v.verdict) {
    case Verdict::unknown:
      if (fw.createHr >= 0 && fw.profilesHr >= 0 && fw.enabledHr >= 0)
        return "? Güvenlik duvarı açık; kuralları okunamadı";
      return "? Güvenlik duvarının durumu okunamadı";
    case Verdict::off:
      return "✓ Güvenlik duvarı kapalı";
    case Verdict::allows:
      return "✓ Güvenlik duvarı Bramblink'e izin veriyor";
    case Verdict::blocks:
      return "✗ Güvenlik duvarında Bramblink'i engelleyen bir kural var: Windows Güvenlik Duvarı ayarlarından kaldırın";
    case Verdict::blocksAll:
      return "✗ Güvenlik duvarında tüm gelen bağlantılar engelli: Windows Güvenlik Duvarı ayarlarında \"Tüm gelen "
             "bağlantıları engelle\" seçeneğini kapatın";
    case Verdict::policyBlocksAll:
      return "✗ Güvenlik duvarında tüm gelen bağlantılar grup ilkesiyle engelli: " + askAdmin;
    case Verdict::policyAllows:
      return "? Güvenlik duvarını grup ilkesi yönetiyor: Bramblink'e izin veren kural var, geçerli olup olmadığını "
             "ilke belirler; telefonlar bağlanamazsa " + askAdmin;
    case Verdict::policyMissing:
      return "✗ Güvenlik duvarını grup ilkesi yönetiyor ve Bramblink'e izin vermiyor (" + missingPorts(v) +
             "): buradan eklenen izin geçmez — " + askAdmin;
    case Verdict::missingAllow:
      return "✗ Güvenlik duvarı Bramblink'e izin vermiyor (" + missingPorts(v) +
             "): \"Güvenlik Duvarı İzni Ekle\" ile izin ekleyin";
  }
  return "? Güvenlik duvarının durumu okunamadı";
}

bool sameGuid(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// The connection of the adapter that carries the LAN address, else the first connected one.
const win::NetworkConnection* lanNetwork(const CheckFacts& f) {
  if (f.networks.empty()) return nullptr;
  for (const auto& adapter : f.adapters)
    for (const std::string& ip : adapter.ipv4)
      if (ip == f.shownAddress)
        for (const auto& n : f.networks)
          if (sameGuid(n.adapterId, adapter.adapterId)) return &n;
  return &f.networks.front();
}

std::string networkLine(const CheckFacts& f) {
  if (f.networksHr < 0) return "? Ağ türü okunamadı";
  const win::NetworkConnection* n = lanNetwork(f);
  if (!n) return "? Ağ türü bilinmiyor: bağlı bir ağ bulunamadı";
  if (n->category == win::nlmCategoryDomain) return "✓ Ağ türü Etki Alanı";
  if (n->category == win::nlmCategoryPrivate) return "✓ Ağ türü Özel";
  const FirewallVerdict onPublic = judgeFirewall(f.firewall, f.programPath, win::fwProfilePublic);
  switch (onPublic.verdict) {
    case Verdict::off:
      return "✓ Ağ türü Ortak (güvenlik duvarı kapalı)";
    case Verdict::allows:
      return "✓ Ağ türü Ortak (güvenlik duvarı izin veriyor)";
    case Verdict::unknown:
    case Verdict::policyAllows:
      return "? Ağ türü Ortak: güvenlik duvarı açıksa telefonlar bu bilgisayarı bulamayabilir; ağı Özel yapın";
    default:
      return "✗ Ağ türü Ortak: telefonlar bu bilgisayarı bulamayabilir — Windows ağ ayarlarından ağı Özel yapın";
  }
}

// Whether the network line is about a public network that may keep phones away.
bool publicNetworkInTheWay(const std::string& line) {
  return line.starts_with("✗ Ağ türü Ortak") || line.starts_with("? Ağ türü Ortak");
}

}  // namespace

bool localPortsTake(const std::string& ports, unsigned short port) {
  const std::string_view all = trimSpace(ports);
  if (all.empty() || all == "*") return true;
  std::string_view rest = all;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item == "*") return true;
    unsigned low = 0, high = 0;
    const std::size_t dash = item.find('-');
    const std::string_view first = trimSpace(item.substr(0, dash));
    const std::string_view last = dash == std::string_view::npos ? first : trimSpace(item.substr(dash + 1));
    const auto a = std::from_chars(first.data(), first.data() + first.size(), low);
    const auto b = std::from_chars(last.data(), last.data() + last.size(), high);
    if (a.ec != std::errc() || a.ptr != first.data() + first.size() || b.ec != std::errc() ||
        b.ptr != last.data() + last.size())
      continue;  // a keyword such as "RPC": not a port of ours
    if (low <= port && port <= high) return true;
  }
  return false;
}

bool ruleCovers(const win::FirewallRule& rule, const std::string& programPath, LONG profiles, LONG protocol,
                unsigned short port) {
  if (!rule.enabled || rule.direction != win::fwDirectionIn) return false;
  if ((rule.profiles & profiles) == 0) return false;
  if (rule.protocol != protocol && rule.protocol != win::fwProtocolAny) return false;
  if (!rule.applicationName.empty()) {
    const std::string app = utf8FromUtf16(rule.applicationName.data(), rule.applicationName.size());
    if (!equalsIgnoringCase(app, programPath)) return false;
  }
  if (rule.protocol == win::fwProtocolAny) return true;  // no ports without a protocol
  return localPortsTake(utf8FromUtf16(rule.localPorts.data(), rule.localPorts.size()), port);
}

CheckResult checkConnection(const CheckFacts& f) {
  CheckResult r;
  r.lines.push_back(lanAddressLine(f));
  r.lines.push_back(portLine("TCP", phonePort, f.tcp, "telefonlar bağlanabilir"));
  r.lines.push_back(portLine("UDP", discoveryPort, f.udp, "telefonlar bu bilgisayarı bulabilir"));
  const FirewallVerdict now = judgeFirewall(f.firewall, f.programPath, f.firewall.currentProfiles);
  r.lines.push_back(firewallLine(f.firewall, now));
  r.offerFirewallRule = now.verdict == Verdict::missingAllow;
  r.lines.push_back(networkLine(f));
  r.offerNetworkSettings = publicNetworkInTheWay(r.lines.back());
  return r;
}

std::optional<std::string> firstFailure(const CheckResult& result) {
  for (const std::string& line : result.lines)
    if (line.starts_with("✗ ")) return line;
  return std::nullopt;
}
