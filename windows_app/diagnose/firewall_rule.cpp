#include "diagnose/firewall_rule.h"

#include <utility>

#include "core/command_line.h"
#include "core/ports.h"
#include "core/utf8.h"
#include "win/module.h"
#include "win/process.h"

std::vector<std::string> firewallRuleArguments(const std::string& programPath, const std::string& protocol,
                                               unsigned short port) {
  const std::string portText = std::to_string(port);
  // netsh reads each "key=value" as one argument, so a value with blanks is quoted as part of it.
  return {"advfirewall", "firewall", "add", "rule",
          "name=Bramblink (" + protocol + " " + portText + ")",
          "dir=in", "action=allow", "enable=yes",
          "program=" + programPath,
          "protocol=" + protocol, "localport=" + portText,
          "profile=private,domain"};
}

std::string firewallRuleParameters(const std::string& programPath, const std::string& protocol, unsigned short port) {
  const std::vector<std::string> args = firewallRuleArguments(programPath, protocol, port);
  return buildWindowsCommandLine(args);
}

bool addFirewallRules() {
  const Utf16String program = programFilePath();
  if (program.empty()) return false;
  const std::string path = utf8FromUtf16(program.data(), program.size());
  static constexpr WCHAR runas[] = {'r', 'u', 'n', 'a', 's', 0};
  // By its full path: started elevated, a netsh.exe that a search found beside this program (in a
  // folder the user can write to) would run as administrator.
  static constexpr WCHAR netshName[] = {'n', 'e', 't', 's', 'h', '.', 'e', 'x', 'e', 0};
  const Utf16String netsh = systemProgramPath(netshName);
  if (netsh.empty()) return false;
  bool ok = true;
  for (const auto& [protocol, port] : {std::pair<const char*, unsigned short>{"TCP", phonePort}, {"UDP", discoveryPort}}) {
    const Utf16String parameters = utf16FromUtf8(firewallRuleParameters(path, protocol, port));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = runas;  // elevated: adding a rule needs an administrator
    info.lpFile = netsh.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = 0;  // SW_HIDE: netsh's console is of no use to the user
    ok = win::ShellExecuteExW(&info) != FALSE && ok;
  }
  return ok;
}
