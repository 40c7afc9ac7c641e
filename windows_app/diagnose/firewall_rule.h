// Adding the firewall's inbound allow rules for this program: TCP phonePort and UDP discoveryPort
// (core/ports.h), in the private and domain profiles, through netsh started elevated (the user
// confirms each start).
#pragma once

#include <string>
#include <vector>

// netsh's arguments for one rule: program `programPath` may take inbound `protocol` ("TCP" or
// "UDP") traffic on local `port`.
std::vector<std::string> firewallRuleArguments(const std::string& programPath, const std::string& protocol,
                                               unsigned short port);

// The parameter text netsh is started with for those arguments: each quoted by the Windows rules,
// so that a path with blanks or any other character stays one argument.
std::string firewallRuleParameters(const std::string& programPath, const std::string& protocol, unsigned short port);

// Starts the system folder's netsh elevated once per rule and returns without waiting for it; false
// when the program's own path or the system folder is unknown or a start failed (the user declined, or the shell could not start it).
bool addFirewallRules();
