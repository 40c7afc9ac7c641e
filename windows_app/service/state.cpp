#include "service/state.h"

#include <chrono>

#include "service/connection_server.h"

std::mutex& clientsMu = *new std::mutex;
std::set<std::shared_ptr<Connection>>& clients = *new std::set<std::shared_ptr<Connection>>;
std::atomic<bool> servicePaused{false};

std::mutex& contextMu = *new std::mutex;
std::string& lastKnownAppName = *new std::string("Windows");
std::string& lastKnownMode = *new std::string("general");
std::string& lastKnownSubtitle = *new std::string("MASAÜSTÜ");
bool lastKnownIsYT = false;
std::string& curPsSubMode = *new std::string("photoshop");
int64_t lastPsUserActionMs = 0;

std::mutex& psCoalesceMu = *new std::mutex;
std::string& psPendingJSX = *new std::string;
bool psWorkerRunning = false;

std::mutex& psStdinMu = *new std::mutex;
HANDLE psPersistentStdin = nullptr;

std::mutex& openWindowsMu = *new std::mutex;
std::map<std::string, HWND>& openWindowHwnds = *new std::map<std::string, HWND>;
std::vector<RunningAppItem>& enumTempWindows = *new std::vector<RunningAppItem>;
std::map<std::string, HWND>& enumTempHwnds = *new std::map<std::string, HWND>;
HWND enumActiveHwnd = nullptr;

std::mutex& screenStreamMu = *new std::mutex;
bool screenStreamActive = false;
std::string& screenStreamMode = *new std::string("full");

std::atomic<double> curVolume{0.65};
std::atomic<bool> curMuted{false};
std::atomic<double> curBrightness{0.8};
std::atomic<double> curScrubVal{0};
std::atomic<double> curMediaSec{0};
const double curDuration = 180;
std::atomic<bool> curPlaying{false};
std::atomic<double> virtualCurX{-1}, virtualCurY{-1};
std::atomic<int64_t> lastMouseMoveMs{0};
std::atomic<int64_t> prevTextSizePt{24};
std::atomic<int64_t> prevBrushPx{35};
std::atomic<int64_t> curCpuUsage{14};
std::atomic<int64_t> curRamUsage{48};
std::atomic<int64_t> curGpuUsage{10};
std::atomic<int64_t> curCpuTemp{47};
std::atomic<int64_t> curGpuTemp{45};
std::atomic<int64_t> curFps{60};
std::atomic<uint64_t> prevIdleTime{0}, prevKernelTime{0}, prevUserTime{0};

std::vector<RunningAppItem>& installedApps = *new std::vector<RunningAppItem>;
std::map<std::string, std::string>& installedPaths = *new std::map<std::string, std::string>;

std::atomic<HWND> hwndMain{nullptr};

int64_t unixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void resetSharedStateForTest() {
  {
    std::lock_guard lock(clientsMu);
    clients.clear();
    servicePaused = false;
  }
  {
    std::lock_guard lock(contextMu);
    lastKnownAppName = "Windows";
    lastKnownMode = "general";
    lastKnownSubtitle = "MASAÜSTÜ";
    lastKnownIsYT = false;
    curPsSubMode = "photoshop";
    lastPsUserActionMs = 0;
  }
  {
    std::lock_guard lock(psCoalesceMu);
    psPendingJSX.clear();
    psWorkerRunning = false;
  }
  {
    std::lock_guard lock(openWindowsMu);
    openWindowHwnds.clear();
    enumTempWindows.clear();
    enumTempHwnds.clear();
    enumActiveHwnd = nullptr;
  }
  {
    std::lock_guard lock(screenStreamMu);
    screenStreamActive = false;
    screenStreamMode = "full";
  }
  curVolume = 0.65;
  curMuted = false;
  curBrightness = 0.8;
  curScrubVal = 0;
  curMediaSec = 0;
  curPlaying = false;
  virtualCurX = -1;
  virtualCurY = -1;
  lastMouseMoveMs = 0;
  prevTextSizePt = 24;
  prevBrushPx = 35;
  curCpuUsage = 14;
  curRamUsage = 48;
  curGpuUsage = 10;
  curCpuTemp = 47;
  curGpuTemp = 45;
  curFps = 60;
  prevIdleTime = prevKernelTime = prevUserTime = 0;
  installedApps.clear();
  installedPaths.clear();
  hwndMain = nullptr;
}
