// Adding the firewall's inbound allow rules for this program: TCP phonePort and UDP discoveryPort
// (core/ports.h), in the private and domain profiles. The program starts a copy of itself elevated
// (one prompt of Windows for both rules) with a private argument; that copy adds the two rules and
// ends with an exit code from the table below, which the copy that asked reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/netcheck.h"

// The private argument that makes a start the elevated rule adder.
inline constexpr char16_t firewallRuleAdderArgument[] = u"--bramblink-add-firewall-rules";

// Whether a start's arguments (wWinMain's, without the program's name) make it the rule adder:
// their first argument, split by the Windows rules, is exactly the private one. Whatever follows
// it is ignored, as is every other start's command line.
bool isFirewallRuleAdderStart(std::u16string_view arguments);

// The two rules for the program at `programPath` (UTF-16, as Windows gave it).
std::vector<win::FirewallRule> firewallRulesFor(const Utf16String& programPath);

// What became of a request to add the rules, as the check's window reports it.
enum class FirewallRulesOutcome {
  added,          // both rules are in place
  refused,        // the person answered Windows' prompt with "No"
  notStarted,     // the elevated copy could not be started
  noAnswer,       // it did not end in time, or its end could not be read
  noProgramPath,  // this program's own file is unknown
  notPermitted,   // the copy lacked administrator rights
  notAdded,       // Windows refused a rule; neither rule is in place
  halfAdded,      // the TCP rule is in place, the UDP rule is not, and taking it back failed
  unknownExit,    // the copy ended with a code of no row (it crashed, or is another program)
};

// The rule adder's exit codes, one row each. None is 0, so a copy that never reached the rule
// adder (one that handed over to a running instance, say) is never read as success.
struct RuleAdderExitRow {
  DWORD exitCode;
  FirewallRulesOutcome outcome;
};
inline constexpr RuleAdderExitRow ruleAdderExits[] = {
    {41, FirewallRulesOutcome::added},
    {42, FirewallRulesOutcome::noProgramPath},
    {43, FirewallRulesOutcome::notPermitted},
    {44, FirewallRulesOutcome::notAdded},
    {45, FirewallRulesOutcome::halfAdded},
};

// The exit code for `outcome` (one of the table's), and the outcome an exit code stands for.
DWORD ruleAdderExitCode(FirewallRulesOutcome outcome);
FirewallRulesOutcome outcomeOfRuleAdderExit(DWORD exitCode);

// What the check's window says about an outcome: one line, in the check's style.
std::string firewallRulesOutcomeLine(FirewallRulesOutcome outcome);

// The elevated copy's whole work: adds both rules for its own file (never a path from its command
// line) or neither, and returns its exit code. Takes no mutex, opens no port, shows no window.
DWORD addFirewallRulesAsAdministrator();

// Starts the elevated copy, waits while Windows asks the person and then for the copy's end (at
// most firewallRuleAdderLimit), and returns what became of it. Not for the UI thread.
FirewallRulesOutcome addFirewallRules();
