#include "win/firewall_rules.h"

#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>

#include "win/com_win.h"

namespace win {

namespace {

constexpr CLSID clsidNetFwRule = {0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};

HRESULT openRules(Com<INetFwPolicy2>& policy, Com<INetFwRules>& rules) {
  HRESULT hr = CoCreateInstance(clsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2), policy.putVoid());
  if (FAILED(hr) || !policy.p) return FAILED(hr) ? hr : E_POINTER;
  hr = policy->get_Rules(rules.put());
  if (FAILED(hr) || !rules.p) return FAILED(hr) ? hr : E_POINTER;
  return S_OK;
}

}  // namespace

HRESULT AddFirewallRule(const FirewallRule& rule) {
  ComScope com;
  Com<INetFwPolicy2> policy;
  Com<INetFwRules> rules;
  HRESULT hr = openRules(policy, rules);
  if (FAILED(hr)) return hr;
  Com<INetFwRule> r;
  hr = CoCreateInstance(clsidNetFwRule, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwRule), r.putVoid());
  if (FAILED(hr) || !r.p) return FAILED(hr) ? hr : E_POINTER;
  const Bstr name(rule.name), app(rule.applicationName), ports(rule.localPorts);
  if (!name.s || (!rule.applicationName.empty() && !app.s) || (!rule.localPorts.empty() && !ports.s))
    return E_OUTOFMEMORY;
  // The protocol comes before the ports: a rule without a protocol of ports takes none.
  if (FAILED(hr = r->put_Name(name.s)) ||
      (!rule.applicationName.empty() && FAILED(hr = r->put_ApplicationName(app.s))) ||
      FAILED(hr = r->put_Protocol(rule.protocol)) ||
      (!rule.localPorts.empty() && FAILED(hr = r->put_LocalPorts(ports.s))) ||
      FAILED(hr = r->put_Direction(static_cast<NET_FW_RULE_DIRECTION>(rule.direction))) ||
      FAILED(hr = r->put_Action(static_cast<NET_FW_ACTION>(rule.action))) ||
      FAILED(hr = r->put_Profiles(rule.profiles)) ||
      FAILED(hr = r->put_Enabled(rule.enabled ? VARIANT_TRUE : VARIANT_FALSE)))
    return hr;
  return rules->Add(r.p);
}

HRESULT RemoveFirewallRule(const Utf16String& name) {
  ComScope com;
  Com<INetFwPolicy2> policy;
  Com<INetFwRules> rules;
  HRESULT hr = openRules(policy, rules);
  if (FAILED(hr)) return hr;
  const Bstr text(name);
  if (!text.s) return E_OUTOFMEMORY;
  return rules->Remove(text.s);
}

}  // namespace win
