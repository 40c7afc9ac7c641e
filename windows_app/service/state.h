// Process-wide state of the service: one table, one home. Every task reads and writes the
// shared values by these names; each comment says who guards the value.
//
// Six mutexes guard groups of values. No code path holds two of them at once, and each is
// held only for short reads and updates, except: clientsMu while one line is queued to every
// connection and while connections are closed on pausing; openWindowsMu for a whole window
// enumeration; psStdinMu across starting PowerShell and a pipe write.
//
// Values without a mutex are written and read whole by different tasks, so they are atomics.
//
// Values with a destructor live on the heap and are never destroyed: tasks run until the
// process ends, so they may still touch them while exit runs the static destructors.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service/wire.h"
#include "win/types.h"

struct Connection;  // service/connection_server.h

// --- Connection set (clientsMu) ---
extern std::mutex& clientsMu;
extern std::set<std::shared_ptr<Connection>>& clients;  // open phone connections
extern std::atomic<bool> servicePaused;  // written only under clientsMu; the UI reads it without

// --- Remembered context and Photoshop state (contextMu) ---
extern std::mutex& contextMu;
extern std::string& lastKnownAppName;   // "Windows"
extern std::string& lastKnownMode;      // "general"
extern std::string& lastKnownSubtitle;  // "MASAÜSTÜ"
extern bool lastKnownIsYT;             // false
extern std::string& curPsSubMode;       // "photoshop", "photoshop_text" or "photoshop_shape"
extern int64_t lastPsUserActionMs;     // Unix ms of the last Photoshop command, 0 = never

// --- Photoshop script queue (psCoalesceMu) ---
extern std::mutex& psCoalesceMu;
extern std::string& psPendingJSX;  // empty: nothing pending
extern bool psWorkerRunning;

// --- PowerShell input pipe (psStdinMu) ---
extern std::mutex& psStdinMu;
extern HANDLE psPersistentStdin;  // write end of the persistent PowerShell's stdin, or null

// --- Running-window table (openWindowsMu) ---
extern std::mutex& openWindowsMu;
extern std::map<std::string, HWND>& openWindowHwnds;  // application identifier -> window
extern std::vector<RunningAppItem>& enumTempWindows;
extern std::map<std::string, HWND>& enumTempHwnds;
extern HWND enumActiveHwnd;

// --- Screen stream switch (screenStreamMu) ---
extern std::mutex& screenStreamMu;
extern bool screenStreamActive;       // false
extern std::string& screenStreamMode;  // "full"

// --- Plain values, atomics ---
extern std::atomic<double> curVolume;      // 0..1, 0.65
extern std::atomic<bool> curMuted;         // false
extern std::atomic<double> curBrightness;  // 0..1, 0.8
extern std::atomic<double> curScrubVal;    // fraction 0..1, 0
extern std::atomic<double> curMediaSec;    // seconds, 0
extern const double curDuration;           // seconds; stays 180 for the life of the process
extern std::atomic<bool> curPlaying;       // false
extern std::atomic<double> virtualCurX, virtualCurY;  // screen pixels, -1 = no position yet
extern std::atomic<int64_t> lastMouseMoveMs;           // Unix ms of the last pointer move, 0
extern std::atomic<int64_t> prevTextSizePt;            // 24
extern std::atomic<int64_t> prevBrushPx;               // 35
extern std::atomic<int64_t> curCpuUsage;  // percent, 14
extern std::atomic<int64_t> curRamUsage;  // percent, 48
extern std::atomic<int64_t> curGpuUsage;  // percent, 10
extern std::atomic<int64_t> curCpuTemp;   // 47
extern std::atomic<int64_t> curGpuTemp;   // 45
extern std::atomic<int64_t> curFps;       // 60
extern std::atomic<uint64_t> prevIdleTime, prevKernelTime, prevUserTime;  // 100-ns units, 0

// Written once by the installed-application scan during start-up, before any task exists;
// only read afterwards, so no guard.
extern std::vector<RunningAppItem>& installedApps;
extern std::map<std::string, std::string>& installedPaths;  // identifier -> executable or shortcut

// --- Desktop shell handles (UI thread; written once before the message loop) ---
extern std::atomic<HWND> hwndMain;  // also read by context detection on other tasks

// Unix ms, wall clock.
int64_t unixMs();

// Puts every shared value back to its start-up value. For tests, which share one process.
void resetSharedStateForTest();
