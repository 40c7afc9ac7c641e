// What the Windows bodies that speak COM share: a reference held once, a BSTR freed once, COM
// joined for one call, and the firewall policy's class. Included by *_win.cpp files only.
#pragma once

#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>

#include "win/types.h"

namespace win {

// The published class identifier; the interfaces' come from their declarations (__uuidof).
constexpr CLSID clsidNetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};

// One reference to a COM interface, released once on every way out.
template <class I>
struct Com {
  I* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  I** put() { return &p; }
  // For the calls that hand an interface back as void** (CoCreateInstance, QueryInterface).
  void** putVoid() { return reinterpret_cast<void**>(&p); }
  I* operator->() const { return p; }
};

// A BSTR, freed once: one the system hands back (`s` filled by the call), or one made from a text.
struct Bstr {
  BSTR s = nullptr;
  Bstr() = default;
  explicit Bstr(const Utf16String& text) : s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s); }
  Utf16String text() const { return s ? Utf16String(s, SysStringLen(s)) : Utf16String(); }
};

// COM for the calling thread while one call runs, left again afterwards when this joined it.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComScope() = default;
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

}  // namespace win
