// The scripted system of the fake Windows layer: environment variables, system figures and the
// default playback device. Tests fill it from one thread while no sampling runs; the fake's own
// functions may then be called from several tasks at once (snapshot builds overlap).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "win/audio.h"
#include "win/types.h"
#include "core/utf8.h"

// One answer of GetSystemTimes, in 100-ns units; kernel time includes idle time.
struct FakeSystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

// Core Audio as the volume reader meets it, and what the reader did with it.
struct FakeAudio {
  // Without a playback device GetDefaultAudioEndpoint fails with E_NOTFOUND, as on Wine with no
  // sound server.
  bool playbackDevice = false;
  float level = 0.5f;
  BOOL muted = 0;

  // What each call answers. A failure code hands out nothing; another success code (S_FALSE)
  // still hands out its interface.
  HRESULT createHr = S_OK;
  HRESULT endpointHr = S_OK;  // used when there is a playback device
  HRESULT activateHr = S_OK;
  HRESULT levelHr = S_OK;
  HRESULT muteHr = S_OK;
  // S_OK, but no interface.
  bool createGivesNull = false;
  bool endpointGivesNull = false;
  bool activateGivesNull = false;

  // Records: every call in order ("CoCreateInstance", "Release device", ...), the interfaces
  // handed out and not yet released, and calls that broke the rules: a wrong argument, or a
  // method or Release on an interface not held.
  std::vector<std::string> calls;
  int liveInterfaces = 0;
  int misuses = 0;
};

struct FakeSystem {
  std::map<std::string, std::string> environment;  // UTF-8 name -> value; absent = unset

  // GetSystemTimes answers these in turn and fails once they run out.
  std::deque<FakeSystemTimes> systemTimes;
  // GlobalMemoryStatusEx fails when this is set, or when dwLength is not the record's size.
  bool memoryStatusFails = false;
  DWORD memoryLoad = 0;
  // EnumDisplaySettingsW fails when this is set, or unless it is asked for the current mode of
  // the primary display with dmSize set.
  bool displaySettingsFail = false;
  DWORD displayFrequency = 0;

  FakeAudio audio;
};
extern FakeSystem& fakeSystem;

void resetFakeSystem();

// Failure codes the fake answers with.
constexpr HRESULT fakeE_NOTFOUND = static_cast<HRESULT>(0x80070490);
constexpr HRESULT fakeE_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT fakeE_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT fakeREGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT fakeAUDCLNT_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010);
constexpr HRESULT fakeAUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004);
