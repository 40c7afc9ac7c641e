// Process-wide state of the service: one table, one home. Every value that outlives a call and is
// shared between tasks or files is declared here, grouped by the mutex that guards it; the
// comment on each says what it holds. Start values are written once, in initSharedState.
//
// Mutexes and the order in which two may be held (an arrow: the left one is taken first):
//   clientsMu -> Connection::queueMu   (a line queued to every phone; phones closed on pausing)
//   clientsMu -> consentMu              (the phone count leaves out the phones held at the door)
//   screenStreamMu -> clientsMu         (the stream asks whether some phone has room for a frame)
//   psStdinMu                           held across starting PowerShell and one pipe write
//   logFileMu -> logMu                  (the log's lines taken from the queue while the file is held)
//   every other mutex here is a leaf: held for short reads and updates, never taking another.
// docs/ARCHITECTURE.md lists every mutex of the program, these and the few that live inside one
// task's own record, with what each guards.
//
// Values without a mutex are written and read whole by different tasks, so they are atomics, or
// they are written once before any task that reads them exists.
//
// Everything with a destructor lives on the heap and is never destroyed: detached tasks may still
// use it while exit runs the static destructors.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/coalescing_lane.h"
#include "core/phone_consent.h"
#include "core/wire.h"
#include "win/icon.h"
#include "win/pipe_process.h"
#include "win/tray.h"
#include "win/types.h"

struct Connection;  // one phone's connection; the service defines it
struct JpegStripHelper;  // the screen encoder's helper task; screen/jpeg.cpp defines it

// One finished line for the phones, with its line feed; shared between the phones' queues.
using Line = std::shared_ptr<const std::string>;

// --- Phones (clientsMu) ---
extern std::mutex& clientsMu;
extern std::set<std::shared_ptr<Connection>>& clients;  // open phone connections
extern std::atomic<bool> servicePaused;  // written only under clientsMu; the UI reads it without
// Bounds on what strangers on the network can make the service hold (their start values are the
// service's; tests lower them): connections of all addresses together, and bytes of unfinished
// lines over all connections.
extern std::atomic<std::size_t> connectionLimit;
extern std::atomic<std::size_t> unfinishedBytesLimit;
extern std::atomic<std::size_t> unfinishedBytesHeld;  // bytes now held in unfinished lines (network task writes)

// --- Snapshot task (snapshotMu): builds every snapshot, off the network task ---
extern std::mutex& snapshotMu;
extern std::deque<std::shared_ptr<Connection>>& phonesToGreet;  // admitted, first snapshot not yet built

// --- New phones waiting for a person's consent (consentMu; service/consent_gate) ---
// One phone held while its question is open, or waiting in line behind it to be asked about.
struct PhoneAtTheDoor {
  std::shared_ptr<Connection> connection;  // held: greeted with nothing, its bytes dropped
  std::string name;                        // what it is remembered and refused under (phoneNameOf)
  std::string ip, mac;                     // as the question shows them
};
extern std::mutex& consentMu;
extern std::deque<PhoneAtTheDoor>& phonesAtTheDoor;  // in order of arrival; the front is asked about
extern uint64_t consentQuestionId;     // the open question about the front phone; 0 exactly when none waits
extern uint64_t consentDeadlineTick;   // GetTickCount64 at which the open question counts as refused
extern uint64_t lastConsentQuestionId;  // ids count up for the life of the process, never reused
extern bool consentTimerRuns;  // the gate's deadline task runs (it ends when no question is open; never reset)
extern std::map<std::string, uint64_t>& refusedPhones;  // phone name -> GetTickCount64 it is refused until

// --- Command workers (workersMu): tasks that run the phones' commands ---
extern std::mutex& workersMu;
extern std::condition_variable& workersCv;                   // work arrived for an idle worker
extern std::deque<std::shared_ptr<Connection>>& waitingConnections;  // batches waiting, in order
extern int commandWorkers;      // running workers (bookkeeping of the tasks: never reset)
extern int idleCommandWorkers;  // of them, those waiting for work (idem)
extern int workerCalls;         // idle workers called for a batch that have not yet woken (idem)

// --- Remembered context and Photoshop state (contextMu) ---
extern std::mutex& contextMu;
extern std::string& lastKnownAppName;   // the last context detected in a foreign window
extern std::string& lastKnownMode;
extern std::string& lastKnownSubtitle;
extern bool lastKnownIsYT;
extern std::string& curPsSubMode;       // "photoshop", "photoshop_text" or "photoshop_shape"
extern int64_t lastPsUserActionMs;     // Unix ms of the last Photoshop command, 0 = never

// --- The desk's monitors as the pointer commands clamp to them (deskMu; commands/screen_size.h) ---
// A monitor's rectangle in virtual-screen pixels, right and bottom exclusive.
struct DeskRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Up to this many monitors are kept; a desk with more is rare enough that the pointer not
// reaching the last ones is an acceptable limit for a copy that allocates nothing.
constexpr int maxDeskMonitors = 16;
struct Desk {
  int count = 0;  // 0: not read yet
  DeskRect monitors[maxDeskMonitors];
};
extern std::mutex& deskMu;
extern Desk keptDesk;

// --- Media clock (mediaClockMu): the modelled playback position, always written as a pair, so a
// snapshot never reports a position and a fraction that disagree (core/media_clock.h) ---
extern std::mutex& mediaClockMu;
extern double curScrubVal;  // fraction 0..1
extern double curMediaSec;  // seconds
extern const double curDuration;  // seconds; one value for the life of the process

// --- Photoshop scripts on their way to PowerShell (a lane with its own lock): its pending text is
// the newest script not yet written, and it is busy from a wake until its task finds nothing
// waiting after a script's pause (photoshop/script_queue.h) ---
extern CoalescingLane& psScriptLane;

// --- Brightness scripts on their way to PowerShell (a lane with its own lock), so that no phone's
// command waits on the host's pipe ---
extern CoalescingLane& brightnessLane;

// --- Persistent PowerShell host (psStdinMu) ---
extern std::mutex& psStdinMu;
extern win::OwnedHandle& psPersistentStdin;  // write end of the host's stdin, or empty
extern uint64_t psPersistentHostSerial;      // which start the stored pipe belongs to
extern std::atomic<int> psHostExitWaiters;   // exit-waiter tasks not yet finished

// --- Log (logFileMu, logMu): lines wait in memory for the log's writer task (core/log.h) ---
extern std::mutex& logFileMu;  // held while lines go into the file, so two writers never interleave
extern std::mutex& logMu;
extern std::condition_variable& logLinesWaiting;  // lines arrived for the parked writer
extern std::deque<std::string>& logQueue;         // finished lines with their CR LF, not yet written
extern uint64_t logLinesDropped;    // lines lost to a full queue since the writer last said so
extern Utf16String& logFolder;      // %LOCALAPPDATA%\Bramblink; empty: nothing is logged
extern uint64_t lastRefusedInputTick;  // GetTickCount64 at the last refused input, 0 = none yet
extern uint64_t lastHeldInputTick;     // GetTickCount64 at the last input held for a higher window, 0 = none yet
extern uint64_t lastDroppedCommandTick;  // GetTickCount64 at the last command dropped while away, 0 = none yet
extern int lastBeaconResult;        // the Windows code the beacon's last line gave, -1 = no line yet
extern bool powerShellStartFailed;  // the last start of the PowerShell host failed
extern bool logQuitWritten;         // the quit line is queued: it stays the last line
extern bool logWriterRunning;       // the writer task exists (bookkeeping of the task: never reset)

// --- Running-window table (openWindowsMu) ---
extern std::mutex& openWindowsMu;
extern std::map<std::string, HWND>& openWindowHwnds;  // application identifier -> window
extern std::vector<RunningAppItem>& enumTempWindows;
extern std::map<std::string, HWND>& enumTempHwnds;
extern HWND enumActiveHwnd;

// --- Screen stream switch (screenStreamMu) ---
extern std::mutex& screenStreamMu;
extern bool screenStreamActive;
extern std::string& screenStreamMode;  // "full" or "zoom"
// Frames may be wanted again: the stream was switched on, a phone came, the service resumed or a
// phone's send queue emptied. The stream task sleeps on it between bursts (wakeScreenStream).
extern std::condition_variable& screenStreamWake;
extern std::atomic<bool> screenStreamAsleep;  // the stream task waits on screenStreamWake
extern std::atomic<bool> screenStreamWaitsForRoom;  // ... and the stream is on: room would wake it

// --- Hardware telemetry (telemetryMu serialises the samples; readers take the atomics) ---
extern std::mutex& telemetryMu;
extern std::atomic<uint64_t> prevIdleTime, prevKernelTime, prevUserTime;  // 100-ns units
extern std::atomic<int64_t> curCpuUsage;  // percent
extern std::atomic<int64_t> curRamUsage;  // percent
extern std::atomic<int64_t> curGpuUsage;  // percent
extern std::atomic<int64_t> curCpuTemp;   // degrees Celsius, modelled
extern std::atomic<int64_t> curGpuTemp;   // degrees Celsius, modelled
extern std::atomic<int64_t> curFps;       // display refresh rate

// --- Plain values, atomics ---
extern std::atomic<double> curVolume;      // 0..1
extern std::atomic<bool> curMuted;
extern std::atomic<double> curBrightness;  // 0..1
extern std::atomic<bool> curPlaying;
// The pointer's position that the last move set, in virtual-screen pixels (the primary's top-left
// is 0, 0; a monitor left of or above it has negative coordinates); meaningful only once
// virtualCurKnown says a position was read.
extern std::atomic<double> virtualCurX, virtualCurY;
extern std::atomic<bool> virtualCurKnown;
extern std::atomic<int64_t> lastMouseMoveMs;           // Unix ms of the last pointer move, 0
extern std::atomic<int64_t> prevTextSizePt;            // the last text size sent to Photoshop
extern std::atomic<int64_t> prevBrushPx;               // the last brush size sent to Photoshop
// Input events Windows refused to inject since start-up (commands/input.cpp noteRefusedInput):
// SendInput takes none while a window of a more privileged process (an elevated program) is in
// front.
extern std::atomic<uint64_t> refusedInputEvents;
// Commands and presses that went nowhere since start-up: phone commands dropped whole while the
// session was away (sessionAway), and commands whose input was held back because the window in
// front belongs to a process of a higher integrity level (commands/input.h inputMayGoToFront;
// outside a phone's command each held press counts).
extern std::atomic<uint64_t> commandsDroppedWhileAway;
extern std::atomic<uint64_t> inputHeldForHigherWindow;

// --- This session, as its notifications to the control window (shell/session_watch) and the last
// look at the input desktop found it ---
extern std::atomic<bool> sessionLocked;        // locked (WTS_SESSION_LOCK until WTS_SESSION_UNLOCK)
extern std::atomic<bool> sessionDisconnected;  // its console or remote client went: another user has the screen
extern std::atomic<bool> secureDesktopUp;      // the input desktop is not this session's (an elevation prompt, Ctrl+Alt+Del)

// --- The service's ports, as the tasks that open them last found them (PortState); read by the
// connection check ---
enum PortState : int { portNotYetTried = 0, portBound = 1, portUnavailable = 2 };
extern std::atomic<int> tcpListenerState;  // TCP phonePort (core/ports.h), phones' connections
extern std::atomic<int> udpSocketState;    // UDP discoveryPort, discovery and the beacon
// Connection checks started so far (each is numbered by it), and the number of the newest one whose
// lines were shown (UI thread only), so that an older result arriving late is not shown.
extern std::atomic<uint64_t> connectionChecksStarted;
extern uint64_t newestCheckShown;

// --- The screen encoder's helper task, made on first use (by std::call_once on jpegHelperOnce);
// null when its task could not start ---
extern std::once_flag& jpegHelperOnce;
extern JpegStripHelper* jpegStripHelper;

// Written once by the installed-application scan during start-up, before any task exists;
// only read afterwards, so no guard.
extern std::vector<RunningAppItem>& installedApps;
extern std::map<std::string, std::string>& installedPaths;  // identifier -> executable or shortcut

// --- Desktop shell (UI thread; written while the control window is built, before the message
// loop) ---
extern std::atomic<HWND> hwndMain;  // the control window; also read by context detection
extern HWND lblStatusHwnd, lblIpHwnd, lblAppHwnd;  // controls the refresh updates, null if absent
extern HWND btnToggleHwnd, btnAutoHwnd;
extern HICON hAppIcon;    // the program icon at 32 pixels
extern HICON hSmallIcon;  // at 16 pixels (the 32-pixel one when that failed)
extern NOTIFYICONDATAW trayIconData;  // the tray icon as last given to the shell

// --- Calls up to the service ---
// The few things a family below the service needs from it. The service fills these in once at
// start-up, before any task or window exists (connectServiceCalls); families call through them and
// never include the service. Null until then, and initSharedState leaves them as they are.
struct ServiceCalls {
  void (*toggleServicePause)() = nullptr;  // pause or resume; pausing drops every phone
  void (*broadcastLine)(const Line& line, bool skipWhenBusy) = nullptr;  // a line to every phone
  bool (*phoneHasRoom)() = nullptr;  // the service runs and some phone's send queue is empty
  ConsentQuestion (*consentQuestion)() = nullptr;  // the question open now (id 0: none)
  // A person's answer to question `id` (or that nobody could be asked); nothing when that question
  // is no longer open.
  void (*answerConsent)(uint64_t id, ConsentAnswer answer) = nullptr;
  // The PC goes to sleep: every phone is closed (so none lingers half-open after the resume); the
  // service stays on.
  void (*closePhonesForSleep)() = nullptr;
  // A phone's input was held back for a window of higher rights, at the start of a burst: the
  // person is told (the tray's balloon). Any task may call.
  void (*inputHeldForHigherWindow)() = nullptr;
  // This session was disconnected (another user has the screen) or connected again: the service
  // lets go of its ports and phones, or takes the ports back. The UI thread calls.
  void (*letGoOfPorts)() = nullptr;
  void (*takePortsBack)() = nullptr;
};
extern ServiceCalls serviceCalls;

// Puts every value with a start value back to it: once at start-up before any task exists, and
// by tests between cases (it waits for PowerShell exit waiters and closes a stored pipe). Task
// bookkeeping, the mutexes and serviceCalls stay as they are.
void initSharedState();

// Wakes the stream task if it sleeps; cheap when it does not. Call it with none of the program's
// mutexes held.
void wakeScreenStream();
// A phone's send queue has emptied: wakes the stream task only when the stream is on and waits for
// a phone with room, so that a snapshot taken while the stream is off wakes nobody.
void wakeScreenStreamForRoom();

// Whether the service is paused, read under clientsMu so that it orders with the pause itself.
bool isServicePaused();
// Open phone connections, leaving out those held for a person's answer.
int64_t getClientCount();

// Whether nobody here can see the screen or give input: the session is locked or disconnected,
// or the secure desktop is up. Then nothing is captured and no phone's command runs.
bool sessionAway();

// Unix ms, wall clock, read through the Windows layer (whose fake can hold it still).
int64_t unixMs();
