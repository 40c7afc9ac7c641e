#include "win/registry.h"

namespace win {

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  return ::RegOpenKeyExW(root, subKey, options, access, result);
}
LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        void* security, HKEY* result, DWORD* disposition) {
  return ::RegCreateKeyExW(root, subKey, reserved, keyClass, options, access,
                           static_cast<LPSECURITY_ATTRIBUTES>(security), result, disposition);
}
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* bytes) {
  return ::RegQueryValueExW(key, name, reserved, type, data, bytes);
}
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
  return ::RegSetValueExW(key, name, reserved, type, data, bytes);
}
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) { return ::RegDeleteValueW(key, name); }
LSTATUS RegDeleteTreeW(HKEY root, LPCWSTR subKey) { return ::RegDeleteTreeW(root, subKey); }
LSTATUS RegCloseKey(HKEY key) { return ::RegCloseKey(key); }

}  // namespace win
