#include "shell/known_phones.h"

#include "core/utf8.h"
#include "win/registry.h"

namespace {

const auto settingsKeyPath = utf16Ptr("Software\\Bramblink");
const auto knownPhonesKeyPath = utf16Ptr("Software\\Bramblink\\KnownPhones");
const auto askValueName = utf16Ptr("AskNewPhones");

bool openKey(RegKey& key, LPCWSTR path, REGSAM access) {
  HKEY h = nullptr;
  if (win::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &h) != ERROR_SUCCESS) return false;
  key.h = h;
  return true;
}

bool createKey(RegKey& key, LPCWSTR path) {
  HKEY h = nullptr;
  if (win::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  key.h = h;
  return true;
}

}  // namespace

bool isAskNewPhonesOn() {
  RegKey key;
  if (!openKey(key, settingsKeyPath.get(), KEY_READ)) return false;
  DWORD type = 0, value = 0, bytes = sizeof value;
  // A value longer than four bytes does not fit and fails: it is not a DWORD, whatever its type says.
  if (win::RegQueryValueExW(key.h, askValueName.get(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
      ERROR_SUCCESS)
    return false;
  return type == REG_DWORD && bytes == sizeof value && value != 0;
}

void setAskNewPhones(bool on) {
  RegKey key;
  if (!createKey(key, settingsKeyPath.get())) return;
  const DWORD value = on ? 1 : 0;
  win::RegSetValueExW(key.h, askValueName.get(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

bool isPhoneRemembered(const std::string& name) {
  RegKey key;
  if (name.empty() || !openKey(key, knownPhonesKeyPath.get(), KEY_READ)) return false;
  const auto valueName = utf16Ptr(name);
  // The type only: the date is for the person reading the registry.
  DWORD type = 0, bytes = 0;
  return win::RegQueryValueExW(key.h, valueName.get(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
         type == REG_SZ;
}

void rememberPhone(const std::string& name, const std::string& date) {
  RegKey key;
  if (name.empty() || !createKey(key, knownPhonesKeyPath.get())) return;
  const auto valueName = utf16Ptr(name);
  const Utf16String data = utf16FromUtf8(date);
  win::RegSetValueExW(key.h, valueName.get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR)));
}

void forgetKnownPhones() { win::RegDeleteTreeW(HKEY_CURRENT_USER, knownPhonesKeyPath.get()); }
