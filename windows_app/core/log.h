// The service's log: %LOCALAPPDATA%\Bramblink\bramblink.log, UTF-8, one line per event with the
// local time ("2026-12-15 19:40:02.123  phone 10.77.0.2 connected"). At 1 MiB the file becomes
// bramblink.log.1 (replacing an older one) and a new file starts.
//
// What a phone sends never reaches the log: the calls below take event kinds, addresses and
// Windows codes, never a text a phone supplied, so no command, typed text or script can end up in
// the file.
//
// Logging never waits for the disk: a call formats its line and appends it to a bounded queue in
// memory (a full queue drops the line, and the writer notes how many it lost), and one writer task,
// started by the first line and ending when idle, puts the lines into the file. A line that cannot
// be written is dropped.
#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "bramblink_version.h"  // BRAMBLINK_VERSION, from the project version
#include "win/system.h"
#include "win/types.h"


// The file becomes bramblink.log.1 before it would pass this size.
constexpr int64_t logRotateBytes = 1024 * 1024;
// Lines waiting for the writer at most; further lines are dropped until it catches up.
constexpr std::size_t logQueueLimit = 512;

// Why a phone's connection ended: the first cause noticed wins, later failures are its echoes.
enum class PhoneEnd : uint8_t {
  none,            // still open
  closedByPhone,   // the phone closed its side
  connectionLost,  // reading failed: the connection was reset or the phone stopped answering
  writeFailed,     // a line could not be written to the phone
  paused,          // the service was paused
  tooFarBehind,    // the phone stopped reading and its backlog passed the limit
  lineTooLong,     // the phone sent a line longer than the limit
  noWorker,        // no task could be started to run its commands
  madeRoom,        // dropped at a bound on connections or unfinished lines, to make room
  quit,            // the service quit
  notAllowed,      // a person refused it (or let the question time out), or refused it a moment ago
  replaced,        // its phone connected again while it waited to be asked about
  lineFull,        // too many phones already waited to be asked about
  sleep,           // the PC went to sleep
  sessionAway,     // this session was disconnected: another user has the screen and the ports
};

// Why a new connection was closed before any byte was sent.
enum class PhoneRefusal : uint8_t { paused, tooManyFromPeer, tooManyInAll };

// The parts of the service that open a socket at start-up.
enum class ServerPart : uint8_t { listener, discovery, beacon };

// Reads the log's folder (%LOCALAPPDATA%\Bramblink) and writes the start line: version, program
// file and the address phones reach the PC at. Before this call, and when LOCALAPPDATA is unset,
// every log call does nothing.
void startLog();

// A part of the service opened `port` (`windowsError` 0) or failed with that Windows error code;
// the line then carries the system's text for it. The beacon's line is written on its first send
// and again whenever its result changes, so a beacon that keeps failing writes one line.
void logServerStart(ServerPart part, unsigned short port, int windowsError);

void logPhoneConnected(const asio::ip::address& peer);
void logPhoneRefused(const asio::ip::address& peer, PhoneRefusal why);
void logPhoneEnded(const asio::ip::address& peer, PhoneEnd why);

// The persistent PowerShell host was started, or could not be. A failure after a failure writes
// nothing: a PC without PowerShell gets one line, not one per script.
void logPowerShellStarted(bool started);
// The persistent PowerShell host exited with `exitCode`.
void logPowerShellEnded(DWORD exitCode);

void logServicePaused(bool paused);
// The PC goes to sleep (its phones are closed) or has woken.
void logSleep(bool resumed);

// One line of the connection check ("✓ TCP 8765 açık: ..."), as the user reads it; `why` says what
// started the check ("start", "network change", "user").
void logConnectionCheck(std::string_view why, const std::string& line);

// The user quit. This is the last line: what tasks log while the process ends is dropped.
void logQuit();

// Input from a phone was refused while `foregroundProgram` (an executable name) was in front. One
// line per burst: a refusal less than refusedInputBurst (core/clocks.h) after the previous one writes nothing.
void logRefusedInput(const std::string& foregroundProgram);

// A phone's input was held back while `foregroundProgram` (an executable name; empty when it
// cannot be read) was in front, since it runs at a higher integrity level than the program.
// Returns whether this starts a burst (and so wrote a line): held input less than heldInputBurst
// (core/clocks.h) after the previous one writes nothing.
bool logInputHeldForHigherWindow(const std::string& foregroundProgram);

// A phone's command `action` was dropped because the session is away (locked, disconnected, or
// the secure desktop up). One line per burst, as for held input.
void logCommandDroppedWhileAway(std::string_view action);

// This session changed (`change`: "locked", "unlocked", "disconnected", "connected"), and whether
// the service's ports were let go of or taken back with it.
void logSessionChange(std::string_view change);

// Windows took (error 0) or refused (with its code) the program's choice of power throttling,
// opted out of while frames flow and left to the system between bursts. A line only when the
// outcome differs from the previous call's, so bursts coming and going write nothing.
void logPowerThrottling(int error);

// How bringing `program`'s window (an executable name) to the front ended, as the words of the
// line ("already in front", "in front after the Alt press", "refused", ...).
void logActivation(const std::string& program, std::string_view outcome);

// The notification area did not take the icon (the taskbar may not be there yet at log-on), and
// later that it took it after all. The tray writes each once per stretch without the icon.
void logTrayIconMissing();
void logTrayIconAdded();

// Windows' startup settings hold autostart off, and start-up left it so.
void logAutoStartOffInWindowsSettings();

// Writes every queued line now, on the calling task (the writer task may be writing meanwhile;
// this then waits for it). Used at exit and before the log is opened for the user.
void flushLog();

// The log file's full path, or empty before startLog or without LOCALAPPDATA.
Utf16String logFilePath();

// One line of the log: the local time, two spaces, `text` with every control character made a
// space, then CR LF.
std::string logLine(const SYSTEMTIME& time, std::string_view text);

// The system's text for a Windows error code, for a log line: "error 10048 (Only one usage of
// each socket address...)", or "error 10048" when the system has no text for it.
std::string windowsErrorText(int code);
