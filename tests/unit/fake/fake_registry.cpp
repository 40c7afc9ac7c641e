// The fake registry: HKCU only, keys by path, strict where the program depends on Windows' rules
// (keys must be open and opened with the access a call needs; a deleted key's open handles fail;
// names compare without case; string data carries its NUL).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "fake/fake_desktop.h"

namespace {

const std::string runKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::mutex regMu;

struct OpenKey {
  std::string path;
  REGSAM access;
};
std::map<uintptr_t, OpenKey> handles;
uintptr_t nextKey = 0x5000;

std::string utf8(LPCWSTR s) { return s ? utf8FromUtf16(s, Utf16String(s).size()) : std::string(); }

bool samePath(const std::string& a, const std::string& b) {
  return !FakeRegNameLess{}(a, b) && !FakeRegNameLess{}(b, a);
}

// The values of the key at `path`, or null when it does not exist.
FakeRegValues* valuesAt(const std::string& path) {
  if (samePath(path, runKeyPath)) return fakeDesktop.runKeyExists ? &fakeDesktop.runValues : nullptr;
  const auto it = fakeDesktop.regKeys.find(path);
  return it == fakeDesktop.regKeys.end() ? nullptr : &it->second.values;
}

bool unreadable(const std::string& path) {
  const auto it = fakeDesktop.regKeys.find(path);
  return it != fakeDesktop.regKeys.end() && it->second.unreadable;
}

HKEY handOut(const std::string& path, REGSAM access) {
  const uintptr_t h = nextKey++;
  handles[h] = {path, access};
  ++fakeDesktop.openKeys;
  return reinterpret_cast<HKEY>(h);
}

// The values behind an open handle; null (with `status` set) for a handle not handed out, or one
// whose key has been deleted meanwhile.
FakeRegValues* openValues(HKEY key, REGSAM needed, LSTATUS& status) {
  const auto it = handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == handles.end()) {
    ++fakeDesktop.registryMisuses;
    status = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if ((it->second.access & needed) != needed) {
    ++fakeDesktop.registryMisuses;
    status = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  FakeRegValues* values = valuesAt(it->second.path);
  if (!values) status = ERROR_KEY_DELETED;
  return values;
}

}  // namespace

bool FakeRegNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

void resetFakeRegistryHandles() {
  std::lock_guard lock(regMu);
  handles.clear();
}

void setFakeRegValue(const std::string& path, const std::string& name, const FakeRegValue& value) {
  std::lock_guard lock(regMu);
  fakeDesktop.regKeys[path].values[name] = value;
}

std::optional<FakeRegValue> fakeRegValue(const std::string& path, const std::string& name) {
  std::lock_guard lock(regMu);
  const FakeRegValues* values = valuesAt(path);
  if (!values) return std::nullopt;
  const auto it = values->find(name);
  return it == values->end() ? std::nullopt : std::optional<FakeRegValue>(it->second);
}

std::size_t fakeRegValueCount(const std::string& path) {
  std::lock_guard lock(regMu);
  const FakeRegValues* values = valuesAt(path);
  return values ? values->size() : 0;
}

FakeRegValue fakeRegDword(DWORD value) {
  FakeRegValue v{REG_DWORD, {}};
  const auto* p = reinterpret_cast<const BYTE*>(&value);
  v.data.assign(p, p + sizeof value);
  return v;
}

namespace win {

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  std::lock_guard lock(regMu);
  fakeDesktop.opens.push_back(access);
  if (root != HKEY_CURRENT_USER || !subKey || options != 0 || !result) {
    ++fakeDesktop.registryMisuses;
    return ERROR_FILE_NOT_FOUND;
  }
  const std::string path = utf8(subKey);
  if (!valuesAt(path)) return ERROR_FILE_NOT_FOUND;
  if (unreadable(path)) return ERROR_ACCESS_DENIED;
  *result = handOut(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        void* security, HKEY* result, DWORD* disposition) {
  std::lock_guard lock(regMu);
  fakeDesktop.opens.push_back(access);
  if (root != HKEY_CURRENT_USER || !subKey || reserved || keyClass || options || security || !result) {
    ++fakeDesktop.registryMisuses;
    return ERROR_ACCESS_DENIED;
  }
  const std::string path = utf8(subKey);
  const bool existed = valuesAt(path) != nullptr;
  if (unreadable(path)) return ERROR_ACCESS_DENIED;
  if (samePath(path, runKeyPath)) {
    fakeDesktop.runKeyExists = true;
  } else {
    // Every key on the way is created too.
    for (std::size_t sep = path.find('\\'); sep != std::string::npos; sep = path.find('\\', sep + 1))
      fakeDesktop.regKeys[path.substr(0, sep)];
    fakeDesktop.regKeys[path];
  }
  if (disposition) *disposition = existed ? 2 : 1;  // REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY
  *result = handOut(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* bytes) {
  std::lock_guard lock(regMu);
  LSTATUS status = ERROR_SUCCESS;
  FakeRegValues* values = openValues(key, KEY_READ, status);
  if (!values) return status;
  if (reserved) ++fakeDesktop.registryMisuses;
  const auto it = values->find(utf8(name));
  if (it == values->end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = it->second.type;
  const auto size = static_cast<DWORD>(it->second.data.size());
  if (data) {
    if (!bytes || *bytes < size) {
      if (bytes) *bytes = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, it->second.data.data(), size);
  }
  if (bytes) *bytes = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
  std::lock_guard lock(regMu);
  LSTATUS status = ERROR_SUCCESS;
  FakeRegValues* values = openValues(key, KEY_WRITE, status);
  if (!values) return status;
  if (reserved) {
    ++fakeDesktop.registryMisuses;
    return ERROR_ACCESS_DENIED;
  }
  FakeRegValue v{type, {}};
  if (data) v.data.assign(data, data + bytes);
  // Readers of a string take it up to its NUL; a DWORD is four bytes.
  const bool stringWithoutNul =
      type == REG_SZ && (bytes < 2 || bytes % 2 || v.data[bytes - 1] != 0 || v.data[bytes - 2] != 0);
  if (stringWithoutNul || (type == REG_DWORD && bytes != 4)) ++fakeDesktop.registryMisuses;
  (*values)[utf8(name)] = v;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard lock(regMu);
  LSTATUS status = ERROR_SUCCESS;
  FakeRegValues* values = openValues(key, KEY_WRITE, status);
  if (!values) return status;
  return values->erase(utf8(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteTreeW(HKEY root, LPCWSTR subKey) {
  std::lock_guard lock(regMu);
  if (root != HKEY_CURRENT_USER || !subKey) {
    ++fakeDesktop.registryMisuses;
    return ERROR_ACCESS_DENIED;
  }
  const std::string path = utf8(subKey);
  if (samePath(path, runKeyPath)) {
    ++fakeDesktop.registryMisuses;  // never the program's to delete
    return ERROR_ACCESS_DENIED;
  }
  const auto it = fakeDesktop.regKeys.find(path);
  if (it == fakeDesktop.regKeys.end()) return ERROR_FILE_NOT_FOUND;
  if (it->second.unreadable) return ERROR_ACCESS_DENIED;
  const std::string below = path + "\\";
  std::erase_if(fakeDesktop.regKeys, [&](const auto& k) {
    return samePath(k.first, path) ||
           (k.first.size() > below.size() && samePath(k.first.substr(0, below.size()), below));
  });
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard lock(regMu);
  if (!handles.erase(reinterpret_cast<uintptr_t>(key))) {
    ++fakeDesktop.registryMisuses;
    return ERROR_ACCESS_DENIED;
  }
  --fakeDesktop.openKeys;
  return ERROR_SUCCESS;
}

}  // namespace win
