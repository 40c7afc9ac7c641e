#include "fake/fake_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "win/system.h"

FakeSystem& fakeSystem = *new FakeSystem;  // never destroyed: tasks may call in as the process exits

namespace {

// Snapshot builds on several tasks call into the fake at once.
std::mutex& fakeSystemMu = *new std::mutex;

void setFileTime(FILETIME* ft, uint64_t count) {
  ft->dwLowDateTime = static_cast<DWORD>(count);
  ft->dwHighDateTime = static_cast<DWORD>(count >> 32);
}

// The published identifiers, written out here again so that a wrong digit in the program's
// constants makes creation fail as it would on Windows.
constexpr GUID publishedClsidMMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID publishedIidIMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr GUID publishedIidIAudioEndpointVolume = {
    0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};

bool sameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, 8) == 0;
}

// Interfaces are numbered handles with their kind in the low bits, so a wrong or stale
// pointer is noticed instead of dereferenced.
enum class Kind : uintptr_t { enumerator = 1, device = 2, volume = 3 };
std::map<uintptr_t, Kind> liveInterfaces;
uintptr_t nextSerial = 1;

const char* kindName(Kind k) {
  switch (k) {
    case Kind::enumerator: return "enumerator";
    case Kind::device: return "device";
    case Kind::volume: return "volume";
  }
  return "?";
}

void* handOut(Kind k) {
  const uintptr_t h = (uintptr_t{0xC0} << 40) | (nextSerial++ << 4) | static_cast<uintptr_t>(k);
  liveInterfaces[h] = k;
  ++fakeSystem.audio.liveInterfaces;
  return reinterpret_cast<void*>(h);
}

bool held(const void* p, Kind k) {
  const auto it = liveInterfaces.find(reinterpret_cast<uintptr_t>(p));
  if (it != liveInterfaces.end() && it->second == k) return true;
  ++fakeSystem.audio.misuses;
  return false;
}

ULONG release(const void* p, Kind k) {
  fakeSystem.audio.calls.push_back(std::string("Release ") + kindName(k));
  if (!held(p, k)) return 0;
  liveInterfaces.erase(reinterpret_cast<uintptr_t>(p));
  --fakeSystem.audio.liveInterfaces;
  return 0;
}

// Hands out an interface of kind `k` into `out` as a call answering `hr` would.
HRESULT answer(HRESULT hr, bool givesNull, Kind k, void** out) {
  *out = hr >= 0 && !givesNull ? handOut(k) : nullptr;
  return hr;
}

}  // namespace

void resetFakeSystem() {
  std::lock_guard lock(fakeSystemMu);
  fakeSystem = FakeSystem{};
  liveInterfaces.clear();
}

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

BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
  std::lock_guard lock(fakeSystemMu);
  if (fakeSystem.systemTimes.empty()) return FALSE;
  const FakeSystemTimes t = fakeSystem.systemTimes.front();
  fakeSystem.systemTimes.pop_front();
  setFileTime(idle, t.idle);
  setFileTime(kernel, t.kernel);
  setFileTime(user, t.user);
  return TRUE;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  std::lock_guard lock(fakeSystemMu);
  if (fakeSystem.memoryStatusFails || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  status->dwMemoryLoad = fakeSystem.memoryLoad;
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode) {
  std::lock_guard lock(fakeSystemMu);
  if (fakeSystem.displaySettingsFail || deviceName || modeNum != ENUM_CURRENT_SETTINGS ||
      devMode->dmSize != sizeof(DEVMODEW))
    return FALSE;
  devMode->dmDisplayFrequency = fakeSystem.displayFrequency;
  return TRUE;
}

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
  std::lock_guard lock(fakeSystemMu);
  fakeSystem.audio.calls.push_back("CoInitializeEx");
  if (reserved || coInit != COINIT_MULTITHREADED) ++fakeSystem.audio.misuses;
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** out) {
  std::lock_guard lock(fakeSystemMu);
  FakeAudio& a = fakeSystem.audio;
  a.calls.push_back("CoCreateInstance");
  *out = nullptr;
  if (!sameGuid(clsid, publishedClsidMMDeviceEnumerator)) return fakeREGDB_E_CLASSNOTREG;
  if (!sameGuid(iid, publishedIidIMMDeviceEnumerator)) return fakeE_NOINTERFACE;
  if (outer || clsContext != CLSCTX_ALL) {
    ++a.misuses;
    return fakeE_INVALIDARG;
  }
  return answer(a.createHr, a.createGivesNull, Kind::enumerator, out);
}

HRESULT IMMDeviceEnumerator_GetDefaultAudioEndpoint(IMMDeviceEnumerator* This, EDataFlow dataFlow, ERole role,
                                                    IMMDevice** endpoint) {
  std::lock_guard lock(fakeSystemMu);
  FakeAudio& a = fakeSystem.audio;
  a.calls.push_back("GetDefaultAudioEndpoint");
  *endpoint = nullptr;
  if (!held(This, Kind::enumerator)) return fakeE_INVALIDARG;
  if (dataFlow != eRender || role != eConsole) {
    ++a.misuses;
    return fakeE_INVALIDARG;
  }
  if (!a.playbackDevice) return fakeE_NOTFOUND;
  void* p = nullptr;
  const HRESULT hr = answer(a.endpointHr, a.endpointGivesNull, Kind::device, &p);
  *endpoint = static_cast<IMMDevice*>(p);
  return hr;
}

HRESULT IMMDevice_Activate(IMMDevice* This, REFIID iid, DWORD clsContext, PROPVARIANT* activationParams,
                           void** out) {
  std::lock_guard lock(fakeSystemMu);
  FakeAudio& a = fakeSystem.audio;
  a.calls.push_back("Activate");
  *out = nullptr;
  if (!held(This, Kind::device)) return fakeE_INVALIDARG;
  if (!sameGuid(iid, publishedIidIAudioEndpointVolume)) return fakeE_NOINTERFACE;
  if (clsContext != CLSCTX_ALL || activationParams) {
    ++a.misuses;
    return fakeE_INVALIDARG;
  }
  return answer(a.activateHr, a.activateGivesNull, Kind::volume, out);
}

HRESULT IAudioEndpointVolume_GetMasterVolumeLevelScalar(IAudioEndpointVolume* This, float* level) {
  std::lock_guard lock(fakeSystemMu);
  FakeAudio& a = fakeSystem.audio;
  a.calls.push_back("GetMasterVolumeLevelScalar");
  if (!held(This, Kind::volume)) return fakeE_INVALIDARG;
  if (a.levelHr >= 0) *level = a.level;
  return a.levelHr;
}

HRESULT IAudioEndpointVolume_GetMute(IAudioEndpointVolume* This, BOOL* muted) {
  std::lock_guard lock(fakeSystemMu);
  FakeAudio& a = fakeSystem.audio;
  a.calls.push_back("GetMute");
  if (!held(This, Kind::volume)) return fakeE_INVALIDARG;
  if (a.muteHr >= 0) *muted = a.muted;
  return a.muteHr;
}

ULONG Release(IMMDeviceEnumerator* This) {
  std::lock_guard lock(fakeSystemMu);
  return release(This, Kind::enumerator);
}
ULONG Release(IMMDevice* This) {
  std::lock_guard lock(fakeSystemMu);
  return release(This, Kind::device);
}
ULONG Release(IAudioEndpointVolume* This) {
  std::lock_guard lock(fakeSystemMu);
  return release(This, Kind::volume);
}

}  // namespace win
