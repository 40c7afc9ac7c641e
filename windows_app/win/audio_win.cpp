#include "win/audio.h"

namespace win {

HRESULT CoInitializeEx(void* reserved, DWORD coInit) { return ::CoInitializeEx(reserved, coInit); }
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** out) {
  return ::CoCreateInstance(clsid, outer, clsContext, iid, out);
}

HRESULT IMMDeviceEnumerator_GetDefaultAudioEndpoint(IMMDeviceEnumerator* This, EDataFlow dataFlow, ERole role,
                                                    IMMDevice** endpoint) {
  return This->GetDefaultAudioEndpoint(dataFlow, role, endpoint);
}
HRESULT IMMDevice_Activate(IMMDevice* This, REFIID iid, DWORD clsContext, PROPVARIANT* activationParams,
                           void** out) {
  return This->Activate(iid, clsContext, activationParams, out);
}
HRESULT IAudioEndpointVolume_GetMasterVolumeLevelScalar(IAudioEndpointVolume* This, float* level) {
  return This->GetMasterVolumeLevelScalar(level);
}
HRESULT IAudioEndpointVolume_GetMute(IAudioEndpointVolume* This, BOOL* muted) { return This->GetMute(muted); }

ULONG Release(IMMDeviceEnumerator* This) { return This->Release(); }
ULONG Release(IMMDevice* This) { return This->Release(); }
ULONG Release(IAudioEndpointVolume* This) { return This->Release(); }

}  // namespace win
