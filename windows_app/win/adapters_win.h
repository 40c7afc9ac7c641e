// The system's adapters with their IPv4 addresses, as GetAdaptersAddresses lists them, for the
// Windows bodies that read them (the LANs, the connection check). Included by *_win.cpp files only.
#pragma once

#include <winsock2.h>
#include <iphlpapi.h>

#include <memory>

namespace win {

// Fills `list` with the adapters (the first is `firstAdapter(list)`, then each `->Next`); NO_ERROR
// with an empty `list` when the system has no adapter at all.
inline DWORD readIpv4Adapters(std::unique_ptr<unsigned char[]>& list) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  DWORD rc = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the call that measured it and the next: a few tries.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    list = std::make_unique<unsigned char[]>(size);
    rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.get()), &size);
  }
  if (rc != NO_ERROR) list.reset();
  return rc == ERROR_NO_DATA ? NO_ERROR : rc;
}

inline IP_ADAPTER_ADDRESSES* firstAdapter(const std::unique_ptr<unsigned char[]>& list) {
  return reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.get());
}

}  // namespace win
