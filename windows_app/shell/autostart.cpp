#include "shell/autostart.h"

#include "win/module.h"
#include "win/registry.h"
#include "core/utf8.h"

namespace {

const auto runKeyPath = utf16Ptr("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const auto runValueName = utf16Ptr("Bramblink");

// Opens the Run key into `key` with `access`; false when it cannot be opened.
bool openRunKey(RegKey& key, REGSAM access) {
  HKEY h = nullptr;
  if (win::RegOpenKeyExW(HKEY_CURRENT_USER, runKeyPath.get(), 0, access, &h) != ERROR_SUCCESS) return false;
  key.h = h;
  return true;
}

}  // namespace

bool isAutoStartEnabled() {
  RegKey key;
  if (!openRunKey(key, KEY_READ)) return false;
  // No data buffer: the call only reports the type and the length.
  DWORD type = 0;
  DWORD bytes = 0;
  return win::RegQueryValueExW(key.h, runValueName.get(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
         bytes > 0;
}

void setAutoStartEnabled(bool on) {
  RegKey key;
  if (!openRunKey(key, KEY_WRITE)) return;  // the key is never created
  if (!on) {
    win::RegDeleteValueW(key.h, runValueName.get());
    return;
  }
  const Utf16String exe = programFilePath();
  if (exe.empty()) return;
  // Quoted, so that a path with spaces starts the program and not a prefix of it.
  const Utf16String quoted = WCHAR('"') + exe + WCHAR('"');
  win::RegSetValueExW(key.h, runValueName.get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                      static_cast<DWORD>((quoted.size() + 1) * sizeof(WCHAR)));
}
