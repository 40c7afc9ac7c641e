#include "diagnose/firewall_rule.h"

#include <chrono>
#include <iterator>
#include <tuple>
#include <utility>

#include "core/clocks.h"
#include "core/log.h"
#include "core/ports.h"
#include "core/utf8.h"
#include "win/firewall_rules.h"
#include "win/module.h"
#include "win/pipe_process.h"
#include "win/process.h"

namespace {

constexpr HRESULT accessDenied = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED

// Rules of one name that an earlier click left (a click adds one of each): at most this many go.
constexpr int oldRulesPerName = 8;

Utf16String utf16(const std::string& text) { return utf16FromUtf8(text); }

struct OutcomeText {
  FirewallRulesOutcome outcome;
  const char* line;
};
constexpr OutcomeText outcomeTexts[] = {
    {FirewallRulesOutcome::added, "✓ Güvenlik duvarı izni eklendi (TCP 8765, UDP 8766; Özel ve Etki Alanı ağları)"},
    {FirewallRulesOutcome::refused,
     "✗ Güvenlik duvarı izni eklenmedi: Windows'un yönetici sorusuna \"Hayır\" dendi; yeniden denemek için "
     "\"Güvenlik Duvarı İzni Ekle\""},
    {FirewallRulesOutcome::notStarted, "✗ Güvenlik duvarı izni eklenemedi: Bramblink yönetici olarak başlatılamadı"},
    {FirewallRulesOutcome::noAnswer,
     "? Güvenlik duvarı izninin eklenip eklenmediği bilinmiyor: \"Yeniden Denetle\" ile bakın"},
    {FirewallRulesOutcome::noProgramPath, "✗ Güvenlik duvarı izni eklenemedi: Bramblink kendi dosyasını bulamadı"},
    {FirewallRulesOutcome::notPermitted, "✗ Güvenlik duvarı izni eklenemedi: yönetici izni verilmedi"},
    {FirewallRulesOutcome::notAdded,
     "✗ Güvenlik duvarı izni eklenemedi: Windows kuralı kabul etmedi; hiçbir kural eklenmedi"},
    {FirewallRulesOutcome::halfAdded,
     "✗ Güvenlik duvarı izni yarım kaldı: TCP 8765 eklendi, UDP 8766 eklenemedi; yeniden deneyin"},
    {FirewallRulesOutcome::unknownExit, "✗ Güvenlik duvarı izni eklenemedi: yönetici kopyası beklenmedik biçimde bitti"},
};

// The rule adder's outcome for a failed call of the firewall.
FirewallRulesOutcome failureOf(HRESULT hr) {
  return hr == accessDenied ? FirewallRulesOutcome::notPermitted : FirewallRulesOutcome::notAdded;
}

}  // namespace

bool isFirewallRuleAdderStart(std::u16string_view arguments) {
  std::size_t i = arguments.find_first_not_of(u" \t");
  if (i == std::u16string_view::npos) return false;
  // The first argument: up to a blank outside quotes, the quotes dropped. Backslashes are taken
  // as they stand: a first argument with one is never the private argument, whichever way a
  // backslash before a quote is read.
  std::u16string first;
  bool quoted = false;
  for (; i < arguments.size(); ++i) {
    const char16_t c = arguments[i];
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == u' ' || c == u'\t')) break;
    first.push_back(c);
  }
  return first == firewallRuleAdderArgument;
}

std::vector<win::FirewallRule> firewallRulesFor(const Utf16String& programPath) {
  std::vector<win::FirewallRule> rules;
  for (const auto& [protocol, name, port] :
       {std::tuple{win::fwProtocolTcp, "TCP", phonePort}, std::tuple{win::fwProtocolUdp, "UDP", discoveryPort}}) {
    win::FirewallRule r;
    r.name = utf16("Bramblink (" + std::string(name) + " " + std::to_string(port) + ")");
    r.applicationName = programPath;
    r.direction = win::fwDirectionIn;
    r.action = win::fwActionAllow;
    r.enabled = TRUE;
    // Never the public profile: on a public network the person decides, by making it private.
    r.profiles = win::fwProfilePrivate | win::fwProfileDomain;
    r.protocol = protocol;
    r.localPorts = utf16(std::to_string(port));
    rules.push_back(std::move(r));
  }
  return rules;
}

DWORD ruleAdderExitCode(FirewallRulesOutcome outcome) {
  for (const RuleAdderExitRow& row : ruleAdderExits)
    if (row.outcome == outcome) return row.exitCode;
  return ruleAdderExitCode(FirewallRulesOutcome::notAdded);
}

FirewallRulesOutcome outcomeOfRuleAdderExit(DWORD exitCode) {
  for (const RuleAdderExitRow& row : ruleAdderExits)
    if (row.exitCode == exitCode) return row.outcome;
  return FirewallRulesOutcome::unknownExit;
}

std::string firewallRulesOutcomeLine(FirewallRulesOutcome outcome) {
  for (const OutcomeText& t : outcomeTexts)
    if (t.outcome == outcome) return t.line;
  return "?";
}

DWORD addFirewallRulesAsAdministrator() {
  // The rules' program is this very file: a path on the command line could name any program.
  const Utf16String program = programFilePath();
  if (program.empty()) return ruleAdderExitCode(FirewallRulesOutcome::noProgramPath);
  const std::vector<win::FirewallRule> rules = firewallRulesFor(program);
  // Rules of these names are this program's own, from an earlier click (perhaps for a file that
  // has moved since). They go first, so that each name is one rule afterwards and a rule added
  // below can be taken back by its name alone.
  for (const win::FirewallRule& rule : rules)
    for (int i = 0; i < oldRulesPerName; ++i)
      if (const HRESULT hr = win::RemoveFirewallRule(rule.name); hr < 0)
        return ruleAdderExitCode(failureOf(hr));
  const HRESULT first = win::AddFirewallRule(rules[0]);
  if (first < 0) return ruleAdderExitCode(failureOf(first));
  const HRESULT second = win::AddFirewallRule(rules[1]);
  if (second >= 0) return ruleAdderExitCode(FirewallRulesOutcome::added);
  // Both or neither: the first goes again.
  if (win::RemoveFirewallRule(rules[0].name) < 0) return ruleAdderExitCode(FirewallRulesOutcome::halfAdded);
  return ruleAdderExitCode(failureOf(second));
}

namespace {

FirewallRulesOutcome startRuleAdder() {
  const Utf16String program = programFilePath();
  if (program.empty()) return FirewallRulesOutcome::noProgramPath;
  static constexpr WCHAR runas[] = {'r', 'u', 'n', 'a', 's', 0};
  const Utf16String argument(std::begin(firewallRuleAdderArgument), std::end(firewallRuleAdderArgument) - 1);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = runas;  // elevated: adding a rule needs an administrator
  info.lpFile = program.c_str();
  info.lpParameters = argument.c_str();
  info.nShow = 0;  // SW_HIDE: the copy shows nothing anyway
  if (!win::ShellExecuteExW(&info))
    return win::GetLastError() == ERROR_CANCELLED ? FirewallRulesOutcome::refused : FirewallRulesOutcome::notStarted;
  if (!info.hProcess) return FirewallRulesOutcome::noAnswer;
  const win::OwnedHandle copy(info.hProcess);
  if (win::WaitForSingleObject(copy.get(), static_cast<DWORD>(std::chrono::milliseconds(firewallRuleAdderLimit).count())) != WAIT_OBJECT_0)
    return FirewallRulesOutcome::noAnswer;
  DWORD exitCode = 0;
  if (!win::GetExitCodeProcess(copy.get(), &exitCode)) return FirewallRulesOutcome::noAnswer;
  return outcomeOfRuleAdderExit(exitCode);
}

}  // namespace

FirewallRulesOutcome addFirewallRules() {
  const FirewallRulesOutcome outcome = startRuleAdder();
  logConnectionCheck("firewall rules", firewallRulesOutcomeLine(outcome));
  return outcome;
}
