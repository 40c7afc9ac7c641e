#include "shell/autostart.h"

#include <cstring>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "core/utf8.h"
#include "win/module.h"
#include "win/registry.h"

namespace {

const auto runKeyPath = utf16Ptr("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const auto approvedKeyPath = utf16Ptr("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
const auto valueName = utf16Ptr("Bramblink");

// Windows' startup settings keep one 12-byte record per Run value: a state whose first byte says
// on (2, 6) or off (3, 7), then the time it was switched off.
constexpr DWORD approvedRecordBytes = 12;

// Opens `path` under HKCU into `key` with `access`; false when it cannot be opened.
bool openKey(const WCHAR* path, RegKey& key, REGSAM access) {
  HKEY h = nullptr;
  if (win::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &h) != ERROR_SUCCESS) return false;
  key.h = h;
  return true;
}

// The Run value's type and byte length, or false when there is no such value.
bool runValueSize(DWORD& type, DWORD& bytes) {
  RegKey key;
  if (!openKey(runKeyPath.get(), key, KEY_READ)) return false;
  // No data buffer: the call only reports the type and the length.
  return win::RegQueryValueExW(key.h, valueName.get(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
}

// The Run value's text up to its first NUL, or nothing when it is missing or not a string. The
// value may change between asking its size and reading it: a value that grew is read again.
std::optional<Utf16String> runValueText() {
  RegKey key;
  if (!openKey(runKeyPath.get(), key, KEY_READ)) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  if (win::RegQueryValueExW(key.h, valueName.get(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<BYTE> data(bytes + sizeof(WCHAR));
    DWORD got = bytes;
    const LSTATUS status = win::RegQueryValueExW(key.h, valueName.get(), nullptr, &type, data.data(), &got);
    if (status == ERROR_MORE_DATA) {
      bytes = got;
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // Stored data need not end with its NUL; an odd last byte is no character.
    Utf16String text(got / sizeof(WCHAR), 0);
    std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
    if (const auto nul = text.find(WCHAR(0)); nul != Utf16String::npos) text.resize(nul);
    return text;
  }
  return std::nullopt;
}

// Whether the Run key's command starts `exe`: the command's program, between quotation marks or
// the whole trimmed text without them, is that file. Windows' file names ignore case.
bool commandStarts(const Utf16String& command, const Utf16String& exe) {
  const std::string text(trimSpace(utf8FromUtf16(command.c_str(), command.size())));
  std::string program = text;
  if (text.starts_with('"')) {
    const std::size_t close = text.find('"', 1);
    if (close == std::string::npos) return false;
    program = text.substr(1, close - 1);
  }
  return !program.empty() && equalsIgnoringCase(program, utf8FromUtf16(exe.c_str(), exe.size()));
}

// Writes the running program's quoted path as the Run value; false when the key cannot be opened
// (it is never created), the path cannot be determined or the write fails.
bool writeRunValue() {
  RegKey key;
  if (!openKey(runKeyPath.get(), key, KEY_WRITE)) return false;
  const Utf16String exe = programFilePath();
  if (exe.empty()) return false;
  // Quoted, so that a path with spaces starts the program and not a prefix of it.
  const Utf16String quoted = WCHAR('"') + exe + WCHAR('"');
  return win::RegSetValueExW(key.h, valueName.get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                             static_cast<DWORD>((quoted.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

}  // namespace

bool isAutoStartOffInWindowsSettings() {
  RegKey key;
  if (!openKey(approvedKeyPath.get(), key, KEY_READ)) return false;
  BYTE record[approvedRecordBytes] = {};
  DWORD type = 0;
  DWORD bytes = sizeof record;
  // A longer value does not fit and fails with ERROR_MORE_DATA: not a record Windows wrote.
  if (win::RegQueryValueExW(key.h, valueName.get(), nullptr, &type, record, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_BINARY || bytes != approvedRecordBytes) return false;
  return record[0] == 3 || record[0] == 7;
}

bool isAutoStartEnabled() {
  const Utf16String exe = programFilePath();
  if (exe.empty()) return false;
  const std::optional<Utf16String> command = runValueText();
  return command && commandStarts(*command, exe) && !isAutoStartOffInWindowsSettings();
}

void setAutoStartEnabled(bool on) {
  if (!on) {
    RegKey key;
    if (openKey(runKeyPath.get(), key, KEY_WRITE)) win::RegDeleteValueW(key.h, valueName.get());
    return;
  }
  if (!writeRunValue()) return;
  // The person switched it on here, so Windows' own "off" goes; without a record Windows starts what
  // the Run key names. Only an "off" is removed: any other record is Windows' to keep.
  if (!isAutoStartOffInWindowsSettings()) return;
  RegKey approved;
  if (openKey(approvedKeyPath.get(), approved, KEY_WRITE)) win::RegDeleteValueW(approved.h, valueName.get());
}

void registerAutoStartAtStartUp() {
  DWORD type = 0;
  DWORD bytes = 0;
  // Switched on at every start, also after the user switched it off here; a value that names
  // another copy is that copy's and stays.
  if (!runValueSize(type, bytes) || bytes == 0) writeRunValue();
  if (isAutoStartOffInWindowsSettings()) logAutoStartOffInWindowsSettings();
}
