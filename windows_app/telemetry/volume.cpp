#include "telemetry/volume.h"

#include "core/state.h"
#include "win/audio.h"

const CLSID clsidMMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID iidIMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID iidIAudioEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};

// Only S_OK counts as a reading: an interface handed out with another success code is still
// released (ComRef) but not used. The holders are declared in acquisition order, so leaving
// at any step releases the volume interface, then the device, then the enumerator.
void sampleWindowsMasterVolume() {
  // Whatever apartment the calling task is already in serves as well; COM stays initialised
  // for the life of the thread, as every snapshot needs it again.
  win::CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  void* out = nullptr;
  HRESULT hr = win::CoCreateInstance(clsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, iidIMMDeviceEnumerator, &out);
  const win::ComRef<IMMDeviceEnumerator> enumerator(hr, static_cast<IMMDeviceEnumerator*>(out));
  if (hr != S_OK || !enumerator) return;

  IMMDevice* devOut = nullptr;
  hr = win::IMMDeviceEnumerator_GetDefaultAudioEndpoint(enumerator.get(), eRender, eConsole, &devOut);
  const win::ComRef<IMMDevice> device(hr, devOut);
  if (hr != S_OK || !device) return;  // no playback device

  out = nullptr;
  hr = win::IMMDevice_Activate(device.get(), iidIAudioEndpointVolume, CLSCTX_ALL, nullptr, &out);
  const win::ComRef<IAudioEndpointVolume> endpointVolume(hr, static_cast<IAudioEndpointVolume*>(out));
  if (hr != S_OK || !endpointVolume) return;

  // The level and the mute state are read independently: either may fail alone.
  float level = 0;
  if (win::IAudioEndpointVolume_GetMasterVolumeLevelScalar(endpointVolume.get(), &level) == S_OK && level >= 0.0f &&
      level <= 1.0f)
    curVolume = level;
  BOOL muted = 0;
  if (win::IAudioEndpointVolume_GetMute(endpointVolume.get(), &muted) == S_OK) curMuted = muted != 0;
}
