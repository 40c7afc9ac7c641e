// Writing the firewall's rules, with the shapes of INetFwPolicy2's rule collection (Add, Remove).
// Only a program running as administrator may write them; the real layer asks COM, the native
// tests link a fake that keeps the rules in memory.
#pragma once

#include "win/netcheck.h"

namespace win {

// Adds `rule` (its name, program, direction, action, enabled state, profiles, protocol and local
// ports) to the firewall's rules: S_OK, or the code of the first call that failed
// (E_ACCESSDENIED without administrator rights).
HRESULT AddFirewallRule(const FirewallRule& rule);

// Removes one rule named `name`; a name no rule has is no fault (S_OK, nothing happens).
HRESULT RemoveFirewallRule(const Utf16String& name);

}  // namespace win
