#include "fake/fake_system.h"

#include <algorithm>

#include "win/system.h"

FakeSystem fakeSystem;

void resetFakeSystem() { fakeSystem = FakeSystem{}; }

namespace win {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size) {
  const std::string key = utf8FromUtf16(name, Utf16String(name).size());
  const auto it = fakeSystem.environment.find(key);
  if (it == fakeSystem.environment.end()) return 0;
  const Utf16String value = utf16FromUtf8(it->second);
  if (value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
  std::copy(value.begin(), value.end(), buf);
  buf[value.size()] = 0;
  return static_cast<DWORD>(value.size());
}

}  // namespace win
