// Core Audio, with the Win32 shapes: COM start-up and object creation, and the few interface
// methods the master volume reader calls, as free functions named and ordered like the SDK's
// C bindings (IMMDevice_Activate(This, ...)). The real layer calls the typed interfaces; the
// native tests link the recording fake instead, so the reader's acquire-and-release logic runs
// unchanged in both.
//
// Every method returns an HRESULT. An out-parameter is written only by a call that succeeds;
// whoever receives an interface owns one reference to it and releases it once (ComRef below).
#pragma once

#include "win/types.h"

#ifdef _WIN32
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>
#else
struct IUnknown;
struct IMMDeviceEnumerator;
struct IMMDevice;
struct IAudioEndpointVolume;
struct PROPVARIANT;

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

constexpr DWORD COINIT_MULTITHREADED = 0;
constexpr DWORD CLSCTX_ALL = 0x17;
#endif

namespace win {

// Joins the calling thread to a COM apartment. S_FALSE (already joined) and RPC_E_CHANGED_MODE
// (joined to the other kind) both leave COM usable on the thread.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** out);

HRESULT IMMDeviceEnumerator_GetDefaultAudioEndpoint(IMMDeviceEnumerator* This, EDataFlow dataFlow, ERole role,
                                                    IMMDevice** endpoint);
HRESULT IMMDevice_Activate(IMMDevice* This, REFIID iid, DWORD clsContext, PROPVARIANT* activationParams,
                           void** out);
HRESULT IAudioEndpointVolume_GetMasterVolumeLevelScalar(IAudioEndpointVolume* This, float* level);
HRESULT IAudioEndpointVolume_GetMute(IAudioEndpointVolume* This, BOOL* muted);

// IUnknown::Release of each interface the reader holds; returns the references left.
ULONG Release(IMMDeviceEnumerator* This);
ULONG Release(IMMDevice* This);
ULONG Release(IAudioEndpointVolume* This);

// Owns one reference to an interface and releases it once when it goes out of scope, so every
// way out of a function releases what it obtained, in the reverse order of acquisition.
template <class I>
class ComRef {
 public:
  // Takes what a call handed out. Only a call that succeeded hands anything out: on failure
  // the out-parameter is not ours to release, whatever it holds.
  ComRef(HRESULT hr, I* p) : p_(hr >= 0 ? p : nullptr) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) Release(p_);
  }
  I* get() const { return p_; }
  // Hands the reference over to the caller, who releases it.
  I* detach() {
    I* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  I* p_;
};

}  // namespace win
