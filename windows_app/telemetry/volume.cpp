#include "telemetry/volume.h"

#include <cstdint>
#include <mutex>

#include "core/clocks.h"
#include "core/state.h"
#include "win/audio.h"
#include "win/system.h"

const CLSID clsidMMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID iidIMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID iidIAudioEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};

namespace {

// The default playback device's volume interface, kept between samples, and the tick from which
// the next sample looks for it again. Never released at exit: a task may still be sampling, and
// the process's end lets go of it anyway.
std::mutex endpointMu;
IAudioEndpointVolume* keptEndpoint = nullptr;
uint64_t nextLookTick = 0;

// The next sample looks for the device again.
void releaseKeptEndpoint() {
  if (keptEndpoint) win::Release(keptEndpoint);
  keptEndpoint = nullptr;
  nextLookTick = 0;
}

// Walks from COM to the default playback device's volume interface; null when a step fails.
// Only S_OK counts: an interface handed out with another success code is still released (ComRef)
// but not used. The holders are declared in acquisition order, so leaving at any step releases
// the device, then the enumerator; the caller owns the one reference returned.
IAudioEndpointVolume* acquireEndpoint() {
  void* out = nullptr;
  HRESULT hr = win::CoCreateInstance(clsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, iidIMMDeviceEnumerator, &out);
  const win::ComRef<IMMDeviceEnumerator> enumerator(hr, static_cast<IMMDeviceEnumerator*>(out));
  if (hr != S_OK || !enumerator) return nullptr;

  IMMDevice* devOut = nullptr;
  hr = win::IMMDeviceEnumerator_GetDefaultAudioEndpoint(enumerator.get(), eRender, eConsole, &devOut);
  const win::ComRef<IMMDevice> device(hr, devOut);
  if (hr != S_OK || !device) return nullptr;  // no playback device

  out = nullptr;
  hr = win::IMMDevice_Activate(device.get(), iidIAudioEndpointVolume, CLSCTX_ALL, nullptr, &out);
  win::ComRef<IAudioEndpointVolume> endpointVolume(hr, static_cast<IAudioEndpointVolume*>(out));
  if (hr != S_OK || !endpointVolume) return nullptr;
  return endpointVolume.detach();
}

}  // namespace

void sampleWindowsMasterVolume() {
  // Whatever apartment the calling task is already in serves as well; COM stays initialised
  // for the life of the thread, as every snapshot needs it again. The Core Audio objects are
  // free-threaded, so the kept interface serves every task that samples.
  win::CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  std::lock_guard lock(endpointMu);
  // Found or not, the device is looked for again only after a while: with no playback device
  // (Wine without a sound server, a PC with its speakers unplugged) every look fails anew.
  const uint64_t now = win::GetTickCount64();
  if (now >= nextLookTick) {
    releaseKeptEndpoint();
    keptEndpoint = acquireEndpoint();
    nextLookTick = now + static_cast<uint64_t>(masterVolumeEndpointLife.count());
  }
  if (!keptEndpoint) return;

  // The level and the mute state are read independently: either may fail alone.
  float level = 0;
  const HRESULT levelHr = win::IAudioEndpointVolume_GetMasterVolumeLevelScalar(keptEndpoint, &level);
  if (levelHr == S_OK && level >= 0.0f && level <= 1.0f) curVolume = level;
  BOOL muted = 0;
  const HRESULT muteHr = win::IAudioEndpointVolume_GetMute(keptEndpoint, &muted);
  if (muteHr == S_OK) curMuted = muted != 0;
  // A device that went away (AUDCLNT_E_DEVICE_INVALIDATED) or a restarted audio service fails
  // every call on the old interface: the next sample starts again from COM.
  if (levelHr < 0 || muteHr < 0) releaseKeptEndpoint();
}

void releaseMasterVolumeEndpoint() {
  std::lock_guard lock(endpointMu);
  releaseKeptEndpoint();
}
