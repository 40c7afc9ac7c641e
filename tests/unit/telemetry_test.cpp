// Telemetry over the scripted system: the CPU figure from system-time deltas, memory load, the
// smoothed estimates, the refresh-rate gate, and the master volume reader with every way out
// of its Core Audio walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake/fake_disk.h"
#include "fake/fake_system.h"
#include "core/state.h"
#include "telemetry/telemetry.h"
#include "telemetry/volume.h"
#include "waiting.h"

namespace {

// A fresh fake system, once the volume reader has let go of the interface it keeps from the last
// one (which the new fake would not know).
void freshSystem() {
  releaseMasterVolumeEndpoint();
  resetFakeSystem();
}

// A point in the system times far from zero, so that a sample is never taken for the first.
constexpr FakeSystemTimes base{5'000'000'000, 8'000'000'000, 3'000'000'000};

FakeSystemTimes after(const FakeSystemTimes& t, int64_t dIdle, int64_t dKernel, int64_t dUser) {
  return {t.idle + dIdle, t.kernel + dKernel, t.user + dUser};
}

// An interval of 1000 units with `busy` of them active, all in kernel time.
FakeSystemTimes busyFor(const FakeSystemTimes& t, int64_t busy) { return after(t, 1000 - busy, 1000, 0); }

void expectPrevTimes(const FakeSystemTimes& t) {
  EXPECT_EQ(prevIdleTime.load(), t.idle);
  EXPECT_EQ(prevKernelTime.load(), t.kernel);
  EXPECT_EQ(prevUserTime.load(), t.user);
}

class Telemetry : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    freshSystem();
  }
  // Snapshot builds in other suites go through the same fake.
  void TearDown() override {
    freshSystem();
    initSharedState();
  }
};

TEST_F(Telemetry, FirstSampleOnlyPrimesTheCpuFigureWhileEstimatesMove) {
  fakeSystem.systemTimes = {base, after(base, 500, 800, 200)};
  fakeSystem.audio.playbackDevice = true;
  fakeSystem.audio.level = 0.37f;

  sampleWindowsHardwareTelemetry();
  EXPECT_EQ(curCpuUsage.load(), 14);
  EXPECT_EQ(curGpuUsage.load(), 12);
  EXPECT_EQ(curCpuTemp.load(), 47);
  EXPECT_EQ(curGpuTemp.load(), 45);
  expectPrevTimes(base);
  // The sample ends by reading the master volume.
  EXPECT_EQ(curVolume.load(), static_cast<double>(0.37f));

  // 500 idle of 1000. GPU target 40, half way from 12; CPU temperature target 62, 40 % of the
  // way from 47; GPU temperature target 50 from the GPU value just computed, 40 % from 45.
  sampleWindowsHardwareTelemetry();
  EXPECT_EQ(curCpuUsage.load(), 50);
  EXPECT_EQ(curGpuUsage.load(), 26);
  EXPECT_EQ(curCpuTemp.load(), 53);
  EXPECT_EQ(curGpuTemp.load(), 47);
}

struct CpuCase {
  const char* name;
  int64_t dIdle, dKernel, dUser;  // kernel time includes idle time
  int64_t expected;
};

TEST_F(Telemetry, CpuFigureIsTheRoundedBusyShareBetweenSamples) {
  const CpuCase cases[] = {
      {"0.4 % busy shows as 1", 996, 1000, 0, 1},
      {"0.5 % busy shows as 1", 995, 1000, 0, 1},
      {"fully idle shows as 1, not 0", 1000, 1000, 0, 1},
      {"12.5 % rounds half away from zero", 875, 1000, 0, 13},
      {"share first, then percent: 0.145 * 100 is just below 14.5", 855, 1000, 0, 14},
      {"kernel and user time both count", 300, 600, 400, 70},
      {"99.5 % rounds up to 100", 5, 1000, 0, 100},
      {"99.6 % shows as 100", 4, 1000, 0, 100},
      {"fully busy", 0, 600, 400, 100},
      {"no time passed keeps the figure", 0, 0, 0, 14},
      {"more idle than time passed keeps the figure", 1200, 800, 200, 14},
      {"a counter that went back keeps the figure", 100, -1000, 500, 14},
  };
  for (const CpuCase& c : cases) {
    SCOPED_TRACE(c.name);
    initSharedState();
    const FakeSystemTimes next = after(base, c.dIdle, c.dKernel, c.dUser);
    fakeSystem.systemTimes = {base, next};
    sampleWindowsHardwareTelemetry();
    sampleWindowsHardwareTelemetry();
    EXPECT_EQ(curCpuUsage.load(), c.expected);
    expectPrevTimes(next);  // the new times become the reference in every case
  }
}

TEST_F(Telemetry, FailedSystemTimesKeepTheEarlierReference) {
  fakeSystem.systemTimes = {base};
  sampleWindowsHardwareTelemetry();
  sampleWindowsHardwareTelemetry();  // GetSystemTimes fails
  expectPrevTimes(base);
  EXPECT_EQ(curCpuUsage.load(), 14);

  fakeSystem.systemTimes = {after(base, 750, 800, 200)};
  sampleWindowsHardwareTelemetry();
  EXPECT_EQ(curCpuUsage.load(), 25);
}

struct SettleCase {
  int64_t load;
  int64_t gpu, cpuTemp, gpuTemp;
};

TEST_F(Telemetry, EstimatesSettleForASteadyLoad) {
  for (const SettleCase& c : {SettleCase{100, 76, 81, 68}, SettleCase{1, 6, 43, 43}}) {
    SCOPED_TRACE(c.load);
    initSharedState();
    fakeSystem.systemTimes.clear();
    FakeSystemTimes t = base;
    fakeSystem.systemTimes.push_back(t);
    for (int i = 0; i < 60; ++i) fakeSystem.systemTimes.push_back(t = busyFor(t, c.load * 10));
    for (int i = 0; i < 61; ++i) sampleWindowsHardwareTelemetry();
    EXPECT_EQ(curCpuUsage.load(), c.load);
    EXPECT_EQ(curGpuUsage.load(), c.gpu);
    EXPECT_EQ(curCpuTemp.load(), c.cpuTemp);
    EXPECT_EQ(curGpuTemp.load(), c.gpuTemp);
  }
}

TEST_F(Telemetry, MemoryLoadIsTakenOnlyWhenReadAndAboveZero) {
  struct Case {
    const char* name;
    bool fails;
    DWORD load;
    int64_t expected;
  };
  for (const Case& c : {Case{"read", false, 73, 73}, Case{"zero from the system", false, 0, 48},
                        Case{"call fails", true, 73, 48}}) {
    SCOPED_TRACE(c.name);
    initSharedState();
    fakeSystem.memoryStatusFails = c.fails;
    fakeSystem.memoryLoad = c.load;
    sampleWindowsHardwareTelemetry();
    EXPECT_EQ(curRamUsage.load(), c.expected);
  }
}

TEST_F(Telemetry, RefreshRateCountsOnlyFrom30To500Hz) {
  struct Case {
    DWORD hz;
    bool fails;
    int64_t expected;
  };
  const Case cases[] = {{144, false, 144}, {30, false, 30},  {500, false, 500}, {29, false, 75},
                        {501, false, 75},  {1, false, 75},   {0, false, 75},    {144, true, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz" << (c.fails ? ", call fails" : ""));
    curFps = 75;  // the last figure, not the start-up one
    fakeSystem.displayFrequency = c.hz;
    fakeSystem.displaySettingsFail = c.fails;
    noteDisplayChanged();
    sampleWindowsHardwareTelemetry();
    EXPECT_EQ(curFps.load(), c.expected);
  }
}

// The rate is read again after a display change, else once it is 5 s old.
TEST_F(Telemetry, RefreshRateIsReadAgainOnADisplayChangeOrAfter5s) {
  const struct {
    const char* name;
    uint64_t tick;
    DWORD hz;
    bool displayChanged;
    int64_t expected;
  } steps[] = {
      {"first reading", 1000, 60, true, 60},
      {"mode changed, no message yet", 2000, 144, false, 60},
      {"the message comes", 2001, 144, true, 144},
      {"4.999 s later", 7000, 75, false, 144},
      {"5 s later", 7001, 75, false, 75},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    fakeDiskSetTick(step.tick);
    fakeSystem.displayFrequency = step.hz;
    if (step.displayChanged) noteDisplayChanged();
    sampleWindowsHardwareTelemetry();
    EXPECT_EQ(curFps.load(), step.expected);
  }
}

// --- Master volume reader ---

const std::vector<std::string> walkToEnumerator = {"CoInitializeEx", "CoCreateInstance"};
const std::vector<std::string> endsAtEndpoint = {"CoInitializeEx", "CoCreateInstance", "GetDefaultAudioEndpoint",
                                                 "Release enumerator"};
const std::vector<std::string> endsAtActivate = {"CoInitializeEx",          "CoCreateInstance", "GetDefaultAudioEndpoint",
                                                 "Activate",                "Release device",  "Release enumerator"};
// The device and the enumerator go as soon as the volume interface is had; that one is kept for
// the next sample unless a read failed.
const std::vector<std::string> walkThenKept = {
    "CoInitializeEx",     "CoCreateInstance",           "GetDefaultAudioEndpoint", "Activate",
    "Release device",     "Release enumerator",         "GetMasterVolumeLevelScalar", "GetMute"};
const std::vector<std::string> walkThenReleased = {
    "CoInitializeEx",     "CoCreateInstance",           "GetDefaultAudioEndpoint", "Activate",
    "Release device",     "Release enumerator",         "GetMasterVolumeLevelScalar", "GetMute",
    "Release volume"};

struct VolumeCase {
  const char* name;
  void (*script)(FakeAudio&);
  bool mutedBefore;
  double volume;  // expected curVolume; it starts at 0.65
  bool muted;
  const std::vector<std::string>* calls;
};

void device(FakeAudio& a, float level, BOOL muted) {
  a.playbackDevice = true;
  a.level = level;
  a.muted = muted;
}

const VolumeCase volumeCases[] = {
    {"device at 37 %", [](FakeAudio& a) { device(a, 0.37f, 0); }, true, 0.37f, false, &walkThenKept},
    {"muted in the mixer", [](FakeAudio& a) { device(a, 0.8f, 1); }, false, 0.8f, true, &walkThenKept},
    {"silent", [](FakeAudio& a) { device(a, 0.0f, 0); }, false, 0.0, false, &walkThenKept},
    {"full", [](FakeAudio& a) { device(a, 1.0f, 0); }, false, 1.0, false, &walkThenKept},
    {"level above 1 is ignored, mute still read", [](FakeAudio& a) { device(a, 1.5f, 1); }, false, 0.65, true,
     &walkThenKept},
    {"level below 0 is ignored", [](FakeAudio& a) { device(a, -0.01f, 1); }, false, 0.65, true, &walkThenKept},
    {"NaN level is ignored",
     [](FakeAudio& a) { device(a, std::numeric_limits<float>::quiet_NaN(), 1); }, false, 0.65, true, &walkThenKept},
    {"level read fails, mute still read",
     [](FakeAudio& a) {
       device(a, 0.3f, 1);
       a.levelHr = fakeE_INVALIDARG;
     },
     false, 0.65, true, &walkThenReleased},
    {"level read answers S_FALSE",
     [](FakeAudio& a) {
       device(a, 0.3f, 1);
       a.levelHr = S_FALSE;
     },
     false, 0.65, true, &walkThenKept},
    {"mute read fails",
     [](FakeAudio& a) {
       device(a, 0.3f, 0);
       a.muteHr = fakeE_INVALIDARG;
     },
     true, 0.3f, true, &walkThenReleased},
    {"no playback device", [](FakeAudio&) {}, true, 0.65, true, &endsAtEndpoint},
    {"audio service stopped",
     [](FakeAudio& a) {
       device(a, 0.3f, 0);
       a.endpointHr = fakeAUDCLNT_E_SERVICE_NOT_RUNNING;
     },
     true, 0.65, true, &endsAtEndpoint},
    {"endpoint S_OK but null",
     [](FakeAudio& a) {
       device(a, 0.3f, 0);
       a.endpointGivesNull = true;
     },
     true, 0.65, true, &endsAtEndpoint},
    {"enumerator class not registered", [](FakeAudio& a) { a.createHr = fakeREGDB_E_CLASSNOTREG; }, true, 0.65,
     true, &walkToEnumerator},
    {"enumerator S_OK but null", [](FakeAudio& a) { a.createGivesNull = true; }, true, 0.65, true,
     &walkToEnumerator},
    {"activation fails",
     [](FakeAudio& a) {
       device(a, 0.3f, 0);
       a.activateHr = fakeE_NOINTERFACE;
     },
     true, 0.65, true, &endsAtActivate},
    {"activation S_OK but null",
     [](FakeAudio& a) {
       device(a, 0.3f, 0);
       a.activateGivesNull = true;
     },
     true, 0.65, true, &endsAtActivate},
};

TEST(VolumeReader, EveryWayOutReleasesWhatItObtainedInReverseOrder) {
  for (const VolumeCase& c : volumeCases) {
    SCOPED_TRACE(c.name);
    initSharedState();
    freshSystem();
    curMuted = c.mutedBefore;
    c.script(fakeSystem.audio);

    sampleWindowsMasterVolume();
    EXPECT_EQ(curVolume.load(), c.volume);
    EXPECT_EQ(curMuted.load(), c.muted);
    EXPECT_EQ(fakeSystem.audio.calls, *c.calls);
    EXPECT_EQ(fakeSystem.audio.liveInterfaces, c.calls == &walkThenKept ? 1 : 0);
    releaseMasterVolumeEndpoint();
    EXPECT_EQ(fakeSystem.audio.liveInterfaces, 0);
    EXPECT_EQ(fakeSystem.audio.misuses, 0);
  }
  freshSystem();
  initSharedState();
}

// A call that succeeds with S_FALSE still hands out an interface: it is not used, but it is
// released like any other.
TEST(VolumeReader, InterfaceHandedOutWithSFalseIsReleasedUnused) {
  struct Case {
    const char* name;
    void (*script)(FakeAudio&);
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"enumerator", [](FakeAudio& a) { a.createHr = S_FALSE; },
       {"CoInitializeEx", "CoCreateInstance", "Release enumerator"}},
      {"endpoint",
       [](FakeAudio& a) {
         a.playbackDevice = true;
         a.endpointHr = S_FALSE;
       },
       {"CoInitializeEx", "CoCreateInstance", "GetDefaultAudioEndpoint", "Release device", "Release enumerator"}},
      {"endpoint volume",
       [](FakeAudio& a) {
         a.playbackDevice = true;
         a.activateHr = S_FALSE;
       },
       {"CoInitializeEx", "CoCreateInstance", "GetDefaultAudioEndpoint", "Activate", "Release volume",
        "Release device", "Release enumerator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    initSharedState();
    freshSystem();
    c.script(fakeSystem.audio);
    sampleWindowsMasterVolume();
    EXPECT_EQ(curVolume.load(), 0.65);
    EXPECT_EQ(fakeSystem.audio.calls, c.calls);
    EXPECT_EQ(fakeSystem.audio.liveInterfaces, 0);
    EXPECT_EQ(fakeSystem.audio.misuses, 0);
  }
  freshSystem();
  initSharedState();
}

// Later samples only read the kept interface; it is obtained afresh once it is 5 s old (a new
// default device is then followed) and after a read failed (the device went away). A device that
// was not there is looked for again after 5 s, not at every sample.
TEST(VolumeReader, KeepsTheInterfaceUntilItIsOldOrFails) {
  initSharedState();
  freshSystem();
  const std::vector<std::string> coInitialiseOnly = {"CoInitializeEx"};
  const std::vector<std::string> readOnly = {"CoInitializeEx", "GetMasterVolumeLevelScalar", "GetMute"};
  std::vector<std::string> renewed = {"CoInitializeEx", "Release volume"};
  renewed.insert(renewed.end(), walkThenKept.begin() + 1, walkThenKept.end());
  std::vector<std::string> failedRead = readOnly;
  failedRead.push_back("Release volume");
  const struct {
    const char* name;
    uint64_t tick;
    void (*script)(FakeAudio&);
    const std::vector<std::string>* calls;
    double volume;
  } steps[] = {
      {"no playback device", 1000, [](FakeAudio&) {}, &endsAtEndpoint, 0.65},
      {"a device plugged in, not yet looked for", 5999, [](FakeAudio& a) { device(a, 0.37f, 0); },
       &coInitialiseOnly, 0.65},
      {"looked for 5 s later", 6000, [](FakeAudio&) {}, &walkThenKept, 0.37f},
      {"4.999 s later", 10999, [](FakeAudio& a) { a.level = 0.2f; }, &readOnly, 0.2f},
      {"5 s later", 11000, [](FakeAudio& a) { a.level = 0.3f; }, &renewed, 0.3f},
      {"the device went away", 11500,
       [](FakeAudio& a) { a.levelHr = a.muteHr = fakeAUDCLNT_E_DEVICE_INVALIDATED; }, &failedRead, 0.3f},
      {"a new device", 11600,
       [](FakeAudio& a) {
         a.levelHr = a.muteHr = S_OK;
         a.level = 0.9f;
       },
       &walkThenKept, 0.9f},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    fakeDiskSetTick(step.tick);
    step.script(fakeSystem.audio);
    fakeSystem.audio.calls.clear();
    sampleWindowsMasterVolume();
    EXPECT_EQ(fakeSystem.audio.calls, *step.calls);
    EXPECT_EQ(curVolume.load(), step.volume);
  }
  releaseMasterVolumeEndpoint();
  EXPECT_EQ(fakeSystem.audio.liveInterfaces, 0);
  EXPECT_EQ(fakeSystem.audio.misuses, 0);
  freshSystem();
  initSharedState();
}

// Snapshot builds on several tasks sample at once: each sample must take the next system times
// and replace the reference whole, and every reader's interfaces are its own.
TEST(ConcurrentTelemetry, OverlappingSamplesKeepTheReferenceWhole) {
  initSharedState();
  freshSystem();
  constexpr int threads = 4, perThread = 200;
  FakeSystemTimes t = base;
  fakeSystem.systemTimes.push_back(t);
  for (int i = 1; i < threads * perThread; ++i) fakeSystem.systemTimes.push_back(t = after(t, 450, 600, 400));
  fakeSystem.audio.playbackDevice = true;
  fakeSystem.audio.level = 0.37f;

  TestTasks samplers;
  for (int i = 0; i < threads; ++i)
    startTestTask(samplers, [] {
      for (int j = 0; j < perThread; ++j) sampleWindowsHardwareTelemetry();
    });
  finishTestTasks(samplers);

  EXPECT_EQ(curCpuUsage.load(), 55);
  expectPrevTimes(t);
  EXPECT_EQ(curVolume.load(), static_cast<double>(0.37f));
  EXPECT_EQ(fakeSystem.audio.liveInterfaces, 1) << "one interface, kept for every task";
  releaseMasterVolumeEndpoint();
  EXPECT_EQ(fakeSystem.audio.liveInterfaces, 0);
  EXPECT_EQ(fakeSystem.audio.misuses, 0);
  freshSystem();
  initSharedState();
}

}  // namespace
