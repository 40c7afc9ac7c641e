#include "core/state.h"

#include <thread>

#include "win/sleep.h"

std::mutex& clientsMu = *new std::mutex;
std::set<std::shared_ptr<Connection>>& clients = *new std::set<std::shared_ptr<Connection>>;
std::atomic<bool> servicePaused;
std::atomic<std::size_t> connectionLimit;
std::atomic<std::size_t> unfinishedBytesLimit;
std::atomic<std::size_t> unfinishedBytesHeld;

std::mutex& snapshotMu = *new std::mutex;
std::deque<std::shared_ptr<Connection>>& phonesToGreet = *new std::deque<std::shared_ptr<Connection>>;

std::mutex& consentMu = *new std::mutex;
std::deque<PhoneAtTheDoor>& phonesAtTheDoor = *new std::deque<PhoneAtTheDoor>;
uint64_t consentQuestionId;
uint64_t consentDeadlineTick;
uint64_t lastConsentQuestionId = 0;
bool consentTimerRuns = false;
std::map<std::string, uint64_t>& refusedPhones = *new std::map<std::string, uint64_t>;

std::mutex& workersMu = *new std::mutex;
std::condition_variable& workersCv = *new std::condition_variable;
std::deque<std::shared_ptr<Connection>>& waitingConnections = *new std::deque<std::shared_ptr<Connection>>;
int commandWorkers = 0;
int idleCommandWorkers = 0;
int workerCalls = 0;

std::mutex& contextMu = *new std::mutex;
std::mutex& deskMu = *new std::mutex;
Desk keptDesk;
std::string& lastKnownAppName = *new std::string;
std::string& lastKnownMode = *new std::string;
std::string& lastKnownSubtitle = *new std::string;
bool lastKnownIsYT;
std::string& curPsSubMode = *new std::string;
int64_t lastPsUserActionMs;

std::mutex& mediaClockMu = *new std::mutex;
double curScrubVal;
double curMediaSec;
const double curDuration = 180;

CoalescingLane& psScriptLane = *new CoalescingLane;

CoalescingLane& brightnessLane = *new CoalescingLane;

std::mutex& psStdinMu = *new std::mutex;
win::OwnedHandle& psPersistentStdin = *new win::OwnedHandle;
uint64_t psPersistentHostSerial = 0;  // only ever counts up, so a serial is never reused
std::atomic<int> psHostExitWaiters{0};

std::mutex& logFileMu = *new std::mutex;
std::mutex& logMu = *new std::mutex;
std::condition_variable& logLinesWaiting = *new std::condition_variable;
std::deque<std::string>& logQueue = *new std::deque<std::string>;
uint64_t logLinesDropped;
Utf16String& logFolder = *new Utf16String;
uint64_t lastRefusedInputTick;
uint64_t lastHeldInputTick;
uint64_t lastDroppedCommandTick;
int lastBeaconResult;
bool powerShellStartFailed;
bool logQuitWritten;
bool logWriterRunning = false;

std::mutex& openWindowsMu = *new std::mutex;
std::map<std::string, HWND>& openWindowHwnds = *new std::map<std::string, HWND>;
std::vector<RunningAppItem>& enumTempWindows = *new std::vector<RunningAppItem>;
std::map<std::string, HWND>& enumTempHwnds = *new std::map<std::string, HWND>;
HWND enumActiveHwnd;

std::mutex& screenStreamMu = *new std::mutex;
bool screenStreamActive;
std::string& screenStreamMode = *new std::string;
std::condition_variable& screenStreamWake = *new std::condition_variable;
std::atomic<bool> screenStreamAsleep{false};
std::atomic<bool> screenStreamWaitsForRoom{false};

std::mutex& telemetryMu = *new std::mutex;
std::atomic<uint64_t> prevIdleTime, prevKernelTime, prevUserTime;
std::atomic<int64_t> curCpuUsage;
std::atomic<int64_t> curRamUsage;
std::atomic<int64_t> curGpuUsage;
std::atomic<int64_t> curCpuTemp;
std::atomic<int64_t> curGpuTemp;
std::atomic<int64_t> curFps;

std::atomic<double> curVolume;
std::atomic<bool> curMuted;
std::atomic<double> curBrightness;
std::atomic<bool> curPlaying;
std::atomic<double> virtualCurX, virtualCurY;
std::atomic<bool> virtualCurKnown;
std::atomic<int64_t> lastMouseMoveMs;
std::atomic<int64_t> prevTextSizePt;
std::atomic<int64_t> prevBrushPx;
std::atomic<uint64_t> refusedInputEvents;
std::atomic<uint64_t> commandsDroppedWhileAway;
std::atomic<uint64_t> inputHeldForHigherWindow;
std::atomic<bool> sessionLocked;
std::atomic<bool> sessionDisconnected;
std::atomic<bool> secureDesktopUp;
std::atomic<int> tcpListenerState;
std::atomic<int> udpSocketState;
std::atomic<uint64_t> connectionChecksStarted;
uint64_t newestCheckShown;

std::once_flag& jpegHelperOnce = *new std::once_flag;
JpegStripHelper* jpegStripHelper = nullptr;

std::vector<RunningAppItem>& installedApps = *new std::vector<RunningAppItem>;
std::map<std::string, std::string>& installedPaths = *new std::map<std::string, std::string>;

std::atomic<HWND> hwndMain;
HWND lblStatusHwnd, lblIpHwnd, lblAppHwnd;
HWND btnToggleHwnd, btnAutoHwnd;
HICON hAppIcon;
HICON hSmallIcon;
NOTIFYICONDATAW trayIconData;

ServiceCalls serviceCalls;

bool sessionAway() { return sessionLocked || sessionDisconnected || secureDesktopUp; }

void initSharedState() {
  {
    std::lock_guard lock(clientsMu);
    clients.clear();
    servicePaused = false;
    connectionLimit = 512;
    unfinishedBytesLimit = 16 * 1024 * 1024;
  }
  {
    std::lock_guard lock(snapshotMu);
    phonesToGreet.clear();
  }
  {
    std::lock_guard lock(consentMu);
    phonesAtTheDoor.clear();
    consentQuestionId = 0;
    consentDeadlineTick = 0;
    refusedPhones.clear();
  }
  {
    std::lock_guard lock(workersMu);
    waitingConnections.clear();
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
    std::lock_guard lock(mediaClockMu);
    curScrubVal = 0;
    curMediaSec = 0;
  }
  {
    std::lock_guard lock(psScriptLane.mu);
    psScriptLane.pending.clear();
    psScriptLane.busy = false;
  }
  // An exit waiter of an earlier host would otherwise forget a pipe stored after this.
  while (psHostExitWaiters.load() > 0) std::this_thread::yield();
  {
    std::lock_guard lock(psStdinMu);
    psPersistentStdin.reset();
  }
  {
    std::lock_guard lock(logMu);
    logQueue.clear();
    logLinesDropped = 0;
    logFolder.clear();
    lastRefusedInputTick = 0;
    lastHeldInputTick = 0;
    lastDroppedCommandTick = 0;
    lastBeaconResult = -1;
    powerShellStartFailed = false;
    logQuitWritten = false;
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
  {
    std::lock_guard lock(telemetryMu);
    prevIdleTime = prevKernelTime = prevUserTime = 0;
    curCpuUsage = 14;
    curRamUsage = 48;
    curGpuUsage = 10;
    curCpuTemp = 47;
    curGpuTemp = 45;
    curFps = 60;
  }
  curVolume = 0.65;
  curMuted = false;
  curBrightness = 0.8;
  curPlaying = false;
  virtualCurX = 0;
  virtualCurY = 0;
  virtualCurKnown = false;
  lastMouseMoveMs = 0;
  prevTextSizePt = 24;
  prevBrushPx = 35;
  refusedInputEvents = 0;
  {
    std::lock_guard lock(deskMu);
    keptDesk = Desk{};
  }
  commandsDroppedWhileAway = 0;
  inputHeldForHigherWindow = 0;
  sessionLocked = false;
  sessionDisconnected = false;
  secureDesktopUp = false;
  tcpListenerState = portNotYetTried;
  udpSocketState = portNotYetTried;
  connectionChecksStarted = 0;
  newestCheckShown = 0;
  installedApps.clear();
  installedPaths.clear();
  hwndMain = nullptr;
  lblStatusHwnd = lblIpHwnd = lblAppHwnd = nullptr;
  btnToggleHwnd = btnAutoHwnd = nullptr;
  hAppIcon = hSmallIcon = nullptr;
  trayIconData = NOTIFYICONDATAW{};
}

void wakeScreenStream() {
  if (!screenStreamAsleep) return;
  // Taking the mutex orders this wake after the stream task's last look at the conditions: it is
  // either still looking (and sees the change) or already waiting (and gets the signal).
  { std::lock_guard lock(screenStreamMu); }
  screenStreamWake.notify_all();
}

void wakeScreenStreamForRoom() {
  // Pairs with the stream task setting the flag before it asks for room: the queue that emptied
  // is either seen by its question or the flag is seen here.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (screenStreamWaitsForRoom) wakeScreenStream();
}

bool isServicePaused() {
  std::lock_guard lock(clientsMu);
  return servicePaused;
}

int64_t getClientCount() {
  std::lock_guard lock(clientsMu);
  // A phone held at the door for a person's answer is not connected yet.
  std::lock_guard consentLock(consentMu);
  std::size_t held = 0;
  for (const PhoneAtTheDoor& p : phonesAtTheDoor) held += clients.count(p.connection);
  return static_cast<int64_t>(clients.size() - held);
}

int64_t unixMs() {
  FILETIME now{};
  win::GetSystemTimeAsFileTime(&now);
  const uint64_t since1601 = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;  // 100-ns units
  constexpr uint64_t from1601To1970 = 116444736000000000;
  return static_cast<int64_t>((since1601 - from1601To1970) / 10000);
}
