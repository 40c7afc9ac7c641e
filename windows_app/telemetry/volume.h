// The master volume reader: level and mute of the default playback device, through Core Audio.
#pragma once

#include <cstdint>

#include "win/types.h"

// The published Core Audio identifiers.
extern const CLSID clsidMMDeviceEnumerator;  // {BCDE0395-E52F-467C-8E3D-C4579291692E}
extern const IID iidIMMDeviceEnumerator;     // {A95664D2-9614-4F35-A746-DE8DB63617E6}
extern const IID iidIAudioEndpointVolume;    // {5CDF2C82-841E-4546-9722-0CF74078229A}

// Reads the default playback device's master level and mute state into curVolume and curMuted.
// Each figure is replaced only by a reading that succeeded and makes sense; with no playback
// device, a stopped audio service or any failing call both keep their last values. A failing
// read also lets go of the kept interface, so the next sample looks for the device afresh. The
// device's volume interface is kept between samples for masterVolumeEndpointLife (core/clocks.h):
// obtaining it walks COM, the device enumerator and the audio service, twice a second while a
// phone watches.
void sampleWindowsMasterVolume();

// Lets go of the kept interface now; the next sample looks for the device afresh.
void releaseMasterVolumeEndpoint();
